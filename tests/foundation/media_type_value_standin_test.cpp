// The media type routines when task memory runs out, counted and forced by the stand-in.
#include <gtest/gtest.h>
#include <platform_test_controls.h>

#include "media_type_test_fixture.h"

namespace streampull {

namespace {

// A zero cbFormat with a non-null pbFormat: the clone copies the pointer without allocating and
// release frees nothing.
TEST_F(MediaTypeTest, EmptyFormatBlockIsNeitherCopiedNorFreed) {
  BYTE notOwned[1] = {0};
  AM_MEDIA_TYPE source;
  FillMediaTypeDefaults(&source);
  source.pbFormat = notOwned;  // cbFormat 0: the record does not own it
  AM_MEDIA_TYPE copy;
  // The task-memory call count is noted here so the test can show the clone made no allocation.
  const LONG allocations = PlatformCallCount(kFaultTaskMemory);
  ASSERT_EQ(CloneMediaTypeInto(&copy, &source), S_OK);
  EXPECT_EQ(PlatformCallCount(kFaultTaskMemory), allocations);
  EXPECT_EQ(copy.pbFormat, notOwned);
  ReleaseMediaTypeContents(&copy);
  EXPECT_EQ(copy.pbFormat, notOwned) << "nothing freed";
}

// The clone's one allocation, the block, fails: majortype is still copied, but size, block and
// pUnk are left empty and no reference is taken, so the count stays at 2 (the fixture's and the
// source's).
TEST_F(MediaTypeTest, FailedCloneTakesNoReferenceAndLeavesNothingToRelease) {
  MediaTypeValue source = TypeWithBlock(&unknown);
  AM_MEDIA_TYPE copy;
  PlatformFailNthCall(kFaultTaskMemory, 1);
  EXPECT_EQ(CloneMediaTypeInto(&copy, source.Get()), E_OUTOFMEMORY);
  EXPECT_EQ(copy.cbFormat, 0u);
  EXPECT_EQ(copy.pbFormat, nullptr);
  EXPECT_EQ(copy.pUnk, nullptr);
  EXPECT_EQ(copy.majortype, MEDIATYPE_Video);
  EXPECT_EQ(unknown.RefCount(), 2);
  ReleaseMediaTypeContents(&copy);
  EXPECT_EQ(unknown.RefCount(), 2) << "no reference released that was not taken";

  // A failing Assign leaves the target with no pUnk and no new reference on unknown.
  MediaTypeValue target = TypeWithBlock(nullptr);
  PlatformFailNthCall(kFaultTaskMemory, 1);
  EXPECT_EQ(target.Assign(*source), E_OUTOFMEMORY);
  EXPECT_EQ(target->pUnk, nullptr);
  EXPECT_EQ(unknown.RefCount(), 2);
}

TEST_F(MediaTypeTest, NewTaskMediaTypeFailuresLeaveNothingBehind) {
  MediaTypeValue source = TypeWithBlock(&unknown);
  // Failing either allocation returns E_OUTOFMEMORY, and copy, preset to a non-null pointer, is
  // cleared; the count stays at 2, so the failed attempt holds no reference.
  for (LONG failing : {1, 2}) {  // the record, then the format block
    PlatformFailNthCall(kFaultTaskMemory, failing);
    AM_MEDIA_TYPE* copy = source.Get();
    EXPECT_EQ(NewTaskMediaType(source.Get(), &copy), E_OUTOFMEMORY)
        << "failing allocation " << failing;
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(unknown.RefCount(), 2);
  }
  AM_MEDIA_TYPE* copy = nullptr;
  ASSERT_EQ(NewTaskMediaType(source.Get(), &copy), S_OK);
  ASSERT_NE(copy, nullptr);
  // Success adds a third reference, and DisposeTaskMediaType gives it back (3→2); a null pointer
  // is accepted and does nothing.
  EXPECT_TRUE(MediaTypeValue(source).FitsPattern(*copy));
  EXPECT_EQ(unknown.RefCount(), 3);
  DisposeTaskMediaType(copy);
  EXPECT_EQ(unknown.RefCount(), 2);
  DisposeTaskMediaType(nullptr);
}

// The record allocation fails, so the move reports failure and the value keeps its block and its
// pUnk reference.
TEST_F(MediaTypeTest, MoveToTaskMemoryFailureKeepsTheContents) {
  MediaTypeValue value = TypeWithBlock(&unknown);
  BYTE* const block = value->pbFormat;
  PlatformFailNthCall(kFaultTaskMemory, 1);
  EXPECT_FALSE(value.MoveToTaskMemory());
  EXPECT_EQ(value->pbFormat, block);
  EXPECT_EQ(value->pUnk, &unknown);
  EXPECT_EQ(unknown.RefCount(), 2);
}

}  // namespace

}  // namespace streampull
