// The pin base when task memory runs out (the stand-in's forced failures): adopting or
// copying a media type, copying the pin's name.
#include <gtest/gtest.h>
#include <platform_test_controls.h>

#include "pin_base_fixture.h"

namespace streampull {

void FailNextTaskAllocation() { PlatformFailNthCall(kFaultTaskMemory, 1); }

namespace {

TEST_P(CompleteTypeTest, OutcomeIsReturnedUnchanged) { Run(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, CompleteTypeTest,
                         ::testing::ValuesIn(RowsWhereFormatCopy(kCompleteCases, kFormatCopyFails)),
                         RowName());

TEST_P(ReceiveTest, ReceiveConnectionChecksThenAdopts) { Run(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, ReceiveTest,
                         ::testing::ValuesIn(RowsWhereFormatCopy(kReceiveCases, kFormatCopyFails)),
                         RowName());

// Without memory for the format block the caller gets an empty type and the failure,
// and no reference is left behind.
TEST_F(PinBaseTest, ConnectionMediaTypeWithoutMemoryForTheFormatBlock) {
  TestClock unknown;  // any object serves as the type's pUnk
  {
    MediaTypeValue type = TypeWithFormat(C);
    type->pUnk = &unknown;
    unknown.AddRef();
    ASSERT_EQ(pin().Connect(&peer, type.Get()), S_OK);
    peer.receivedTypes.clear();
  }
  EXPECT_EQ(unknown.RefCount(), 2);  // the test's own and the connection type's

  AM_MEDIA_TYPE out;
  PlatformFailNthCall(kFaultTaskMemory, 1);
  std::memset(&out, 0xCD, sizeof out);
  EXPECT_EQ(pin().ConnectionMediaType(&out), E_OUTOFMEMORY);
  EXPECT_EQ(out.majortype, GUID_NULL);
  EXPECT_EQ(out.cbFormat, 0u);
  EXPECT_EQ(out.pUnk, nullptr);
  EXPECT_EQ(unknown.RefCount(), 2);

  DisconnectBoth(pin(), peer);
  MediaTypeValue empty;
  ASSERT_EQ(pin().AdoptType(empty.Get()), S_OK);
  EXPECT_EQ(unknown.RefCount(), 1);
}

TEST_F(PinBaseTest, QueryIdWithoutTaskMemory) {
  PlatformFailNthCall(kFaultTaskMemory, 1);
  LPWSTR id = reinterpret_cast<LPWSTR>(&id);
  EXPECT_EQ(pin().QueryId(&id), E_OUTOFMEMORY);
  EXPECT_EQ(id, nullptr);
}

}  // namespace

}  // namespace streampull
