// Sample times at the ends of their range, found by the sample property fuzzer: the stop
// time a sample reports is computed from its start, and must wrap round rather than
// overflow (the UBSan build stops on a signed overflow).
#include <gtest/gtest.h>
#include <strmif.h>
#include <vfwmsgs.h>

#include <cstdint>

#include "buffers/memory_allocator.h"
#include "foundation/com_ptr.h"

namespace streampull {

namespace {

TEST(SampleTimeRegression, StopTimesAtTheEndsOfTheRangeWrapRound) {
  ComPtr<IMemAllocator> allocator;
  ASSERT_EQ(S_OK, NewMemoryAllocator(allocator.Receive()));
  ALLOCATOR_PROPERTIES wanted = {1, 16, 1, 0};
  ALLOCATOR_PROPERTIES granted = {};
  ASSERT_EQ(S_OK, allocator->SetProperties(&wanted, &granted));
  ASSERT_EQ(S_OK, allocator->Commit());
  {
    ComPtr<IMediaSample> sample;
    ASSERT_EQ(S_OK, allocator->GetBuffer(sample.Receive(), nullptr, nullptr, 0));

    // A start with no stop reports start + 1 as its stop.
    REFERENCE_TIME start = INT64_MAX;
    ASSERT_EQ(S_OK, sample->SetTime(&start, nullptr));
    REFERENCE_TIME gotStart = 0;
    REFERENCE_TIME gotStop = 0;
    EXPECT_EQ(VFW_S_NO_STOP_TIME, sample->GetTime(&gotStart, &gotStop));
    EXPECT_EQ(INT64_MAX, gotStart);
    EXPECT_EQ(INT64_MIN, gotStop);

    // Media times keep a 32-bit delta that is added back to the start.
    struct Row {
      LONGLONG start;
      LONGLONG stop;
      LONGLONG reported;
    } rows[] = {
        {INT64_MIN, INT64_MIN + 0x80000000LL, INT64_MAX - 0x7FFFFFFFLL},
        {INT64_MAX, INT64_MAX - 0xFFFFFFFFLL + 5, INT64_MIN + 5},
    };
    for (const Row& row : rows) {
      LONGLONG mediaStart = row.start;
      LONGLONG mediaStop = row.stop;
      ASSERT_EQ(S_OK, sample->SetMediaTime(&mediaStart, &mediaStop));
      LONGLONG gotMediaStart = 0;
      LONGLONG gotMediaStop = 0;
      EXPECT_EQ(S_OK, sample->GetMediaTime(&gotMediaStart, &gotMediaStop));
      EXPECT_EQ(row.start, gotMediaStart);
      EXPECT_EQ(row.reported, gotMediaStop) << row.start;
    }
  }
  allocator->Decommit();
}

}  // namespace

}  // namespace streampull
