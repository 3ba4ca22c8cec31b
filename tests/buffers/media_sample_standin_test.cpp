// MediaSample when copying a media type finds no task memory (the stand-in's forced failures).
#include <gtest/gtest.h>
#include <platform_test_controls.h>

#include "sample_test_fixture.h"

namespace streampull {

namespace {

// SetMediaType only needs to succeed here; the forced task-memory failure below then hits the copy
// that GetMediaType makes.
TEST_F(SampleTest, TypeCopiesThatFailLeaveNoTypeBehind) {
  RefusingUnknown unknown{0};
  MediaTypeValue type = TypeWithFormat(&unknown);
  ASSERT_EQ(S_OK, sample->SetMediaType(type.Get()));

  PlatformFailNthCall(kFaultTaskMemory, 1);
  // Preset to a non-null value, its own address, so the check below shows that the failed call
  // writes null.
  AM_MEDIA_TYPE* copy = reinterpret_cast<AM_MEDIA_TYPE*>(&copy);
  EXPECT_EQ(E_OUTOFMEMORY, sample->GetMediaType(&copy));
  EXPECT_EQ(nullptr, copy);
  // Still two references, `type`'s and the sample's attached copy, so the failed copy kept none.
  EXPECT_EQ(2, unknown.RefCount());

  // A failed SetMediaType drops the old type too.
  PlatformFailNthCall(kFaultTaskMemory, 1);
  // Copying the new type fails, and the old attached type is released as well.
  EXPECT_EQ(E_OUTOFMEMORY, sample->SetMediaType(type.Get()));
  // Only `type` holds the unknown now; the sample has no type and its type-changed flag is clear.
  EXPECT_EQ(1, unknown.RefCount());
  EXPECT_EQ(S_FALSE, sample->GetMediaType(&copy));
  EXPECT_EQ(0u, ReadProperties(sample.Get()).dwSampleFlags & AM_SAMPLE_TYPECHANGED);
}

// The type copy fails, so the flags and stream ID in the block must not land either: the record
// read back afterwards is compared byte for byte with the one read before.
TEST_F(SampleTest, SetPropertiesThatCannotCopyTheTypeChangesNothing) {
  MediaTypeValue type;
  AM_SAMPLE2_PROPERTIES block = ReadProperties(sample.Get());
  const AM_SAMPLE2_PROPERTIES before = block;
  block.dwSampleFlags = AM_SAMPLE_TYPECHANGED | AM_SAMPLE_PREROLL;
  block.pMediaType = type.Get();
  block.dwStreamId = 5;
  PlatformFailNthCall(kFaultTaskMemory, 1);
  EXPECT_EQ(E_OUTOFMEMORY, sample->SetProperties(kFullBlock, reinterpret_cast<BYTE*>(&block)));
  const AM_SAMPLE2_PROPERTIES now = ReadProperties(sample.Get());
  EXPECT_EQ(0, std::memcmp(&before, &now, sizeof(now)));
}

}  // namespace

}  // namespace streampull
