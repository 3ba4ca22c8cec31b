// SamplePool: a committed MemoryAllocator handing out samples whose times carry a byte
// range, with their buffers filled with a sentinel so a test can see which bytes a read
// wrote. Owned by the test; decommits when it goes (after the test released its samples).
#pragma once

#include <strmif.h>

#include <cstring>

#include "buffers/memory_allocator.h"
#include "foundation/com_ptr.h"
#include "foundation/sample_time.h"
#include "gtest/gtest.h"

namespace streampull {

class SamplePool {
 public:
  static constexpr BYTE kSentinel = 0xEE;

  SamplePool(LONG count, LONG bytes, LONG alignment) {
    EXPECT_EQ(S_OK, NewMemoryAllocator(allocator.Receive()));
    ALLOCATOR_PROPERTIES wanted = {count, bytes, alignment, 0};
    ALLOCATOR_PROPERTIES granted = {};
    EXPECT_EQ(S_OK, allocator->SetProperties(&wanted, &granted));
    EXPECT_EQ(S_OK, allocator->Commit());
  }
  ~SamplePool() { allocator->Decommit(); }

  // A free sample carrying [first, end) (in bytes; times are ByteToTime of them), buffer
  // filled with kSentinel and actual length preset to `presetLength`.
  ComPtr<IMediaSample> Take(LONGLONG first, LONGLONG end, LONG presetLength = 7) {
    ComPtr<IMediaSample> sample;
    EXPECT_EQ(S_OK, allocator->GetBuffer(sample.Receive(), nullptr, nullptr, 0));
    if (!sample) return sample;
    REFERENCE_TIME start = ByteToTime(first);
    REFERENCE_TIME stop = ByteToTime(end);
    EXPECT_EQ(S_OK, sample->SetTime(&start, &stop));
    BYTE* buffer = nullptr;
    EXPECT_EQ(S_OK, sample->GetPointer(&buffer));
    std::memset(buffer, kSentinel, static_cast<size_t>(sample->GetSize()));
    sample->SetActualDataLength(presetLength);
    return sample;
  }

  IMemAllocator* Allocator() const { return allocator.Get(); }

 private:
  ComPtr<IMemAllocator> allocator;
};

}  // namespace streampull
