// Helpers shared by the buffer tests: allocators made through NewMemoryAllocator, the
// byte ends of AM_SAMPLE2_PROPERTIES fields in this build's layout, and a counted
// IUnknown to watch the references a media type holds.
#pragma once

#include <gtest/gtest.h>
#include <strmif.h>
#include <vfwmsgs.h>

#include <atomic>
#include <cstddef>

#include "buffers/memory_allocator.h"
#include "foundation/com_ptr.h"
#include "support/refusing_unknown.h"

// Where a field of AM_SAMPLE2_PROPERTIES ends in this build's layout.
#define SAMPLE2_END(field) \
  static_cast<DWORD>(offsetof(AM_SAMPLE2_PROPERTIES, field) + sizeof(AM_SAMPLE2_PROPERTIES::field))

namespace streampull {

inline constexpr DWORD kFullBlock = sizeof(AM_SAMPLE2_PROPERTIES);

inline ALLOCATOR_PROPERTIES Props(LONG buffers, LONG bytes, LONG align = 1, LONG prefix = 0) {
  return ALLOCATOR_PROPERTIES{buffers, bytes, align, prefix};
}

// A new allocator with the given properties set (not committed).
inline ComPtr<IMemAllocatorCallbackTemp> MakeAllocator(ALLOCATOR_PROPERTIES wanted) {
  ComPtr<IMemAllocator> allocator;
  EXPECT_EQ(S_OK, NewMemoryAllocator(allocator.Receive()));
  ComPtr<IMemAllocatorCallbackTemp> callbackTemp;
  if (!allocator) return callbackTemp;
  EXPECT_EQ(S_OK, allocator->QueryInterface(IID_IMemAllocatorCallbackTemp,
                                            reinterpret_cast<void**>(callbackTemp.Receive())));
  ALLOCATOR_PROPERTIES granted;
  EXPECT_EQ(S_OK, callbackTemp->SetProperties(&wanted, &granted));
  return callbackTemp;
}

inline ComPtr<IMemAllocatorCallbackTemp> MakeCommitted(ALLOCATOR_PROPERTIES wanted) {
  ComPtr<IMemAllocatorCallbackTemp> allocator = MakeAllocator(wanted);
  if (allocator) {
    EXPECT_EQ(S_OK, allocator->Commit());
  }
  return allocator;
}

inline LONG FreeCount(IMemAllocatorCallbackTemp* allocator) {
  LONG count = -1;
  EXPECT_EQ(S_OK, allocator->GetFreeCount(&count));
  return count;
}

inline AM_SAMPLE2_PROPERTIES ReadProperties(IMediaSample2* sample) {
  AM_SAMPLE2_PROPERTIES block{};
  EXPECT_EQ(S_OK, sample->GetProperties(kFullBlock, reinterpret_cast<BYTE*>(&block)));
  return block;
}

}  // namespace streampull
