// The memory allocator tests' fixture: no forced failure or allocation count left over
// between tests, no allocator outliving its test, and the helpers that take samples.
#pragma once

#include <gtest/gtest.h>
#include <strmif.h>
#include <vfwmsgs.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "buffer_test_util.h"
#include "buffers/memory_allocator.h"
#include "foundation/counted_object.h"
#include "support/allocation_hooks.h"
#include "support/fault_free_test.h"
#include "support/notify_counter.h"

namespace streampull {

class AllocatorTest : public FaultFreeTest {};

inline ComPtr<IMediaSample> Take(IMemAllocator* allocator, HRESULT expected = S_OK) {
  ComPtr<IMediaSample> sample;
  EXPECT_EQ(expected, allocator->GetBuffer(sample.Receive(), nullptr, nullptr, AM_GBF_NOWAIT));
  return sample;
}

inline BYTE* BufferOf(IMediaSample* sample) {
  BYTE* buffer = nullptr;
  EXPECT_EQ(S_OK, sample->GetPointer(&buffer));
  return buffer;
}

struct PropertiesCase {
  const char* name;
  ALLOCATOR_PROPERTIES request;
  HRESULT expected;
  LONG grantedBuffer;  // on success; the other three are granted as asked
};

}  // namespace streampull
