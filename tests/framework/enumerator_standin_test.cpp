// The media type enumerator when task memory runs out (the stand-in's forced failures).
#include <gtest/gtest.h>
#include <platform_test_controls.h>

#include <vector>

#include "media_type_enumerator_fixture.h"

namespace streampull {

namespace {

TEST_F(MediaTypeEnumeratorTest, RecordAllocationFailureEndsTheBatch) {
  pin().Propose(MEDIATYPE_Video);
  pin().Propose(MEDIATYPE_Audio);
  pin().Propose(MEDIATYPE_Stream);
  Open();
  AM_MEDIA_TYPE* slots[3] = {nullptr, nullptr, nullptr};
  slots[1] = reinterpret_cast<AM_MEDIA_TYPE*>(&slots);
  ULONG fetched = 0;
  PlatformFailNthCall(kFaultTaskMemory, 2);  // the second record
  EXPECT_EQ(types->Next(3, slots, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 1u);
  ASSERT_NE(slots[0], nullptr);
  EXPECT_EQ(slots[0]->majortype, MEDIATYPE_Video);
  EXPECT_EQ(slots[1], nullptr);
  DisposeTaskMediaType(slots[0]);
  // The position has moved past the type that could not be handed out.
  std::vector<GUID> majors;
  EXPECT_EQ(NextMajors(1, &majors), S_OK);
  EXPECT_EQ(majors, std::vector<GUID>{MEDIATYPE_Stream});
}

}  // namespace

}  // namespace streampull
