#include "buffers/memory_allocator.h"

#include <vfwmsgs.h>

#include <new>

#include "buffers/media_sample.h"
#include "foundation/auto_lock.h"

namespace streampull {

MemoryAllocator::MemoryAllocator(IUnknown* outer, HRESULT* status)
    : AllocatorBase(outer, status, WhenNoSampleFree::kWait, ReleaseCallback::kOffered),
      storageBlock(nullptr) {}

MemoryAllocator::~MemoryAllocator() {
  Decommit();
  FreeAllStorage();
}

void MemoryAllocator::ReleaseStorage() {}

HRESULT MemoryAllocator::AllocateStorage() {
  if (bufferCount <= 0 || bufferBytes <= 0 || alignment <= 0) {
    return VFW_E_SIZENOTSET;
  }
  if (!propertiesChanged) {
    return S_OK;
  }
  if (storageBlock != nullptr) {
    FreeAllStorage();  // no sample is in use: properties change only then
  }

  LONGLONG stride = static_cast<LONGLONG>(bufferBytes) + prefixBytes;
  if (alignment > 1 && stride % alignment != 0) {
    stride += alignment - stride % alignment;
  }
  // The block's size is a 32-bit quantity; a larger request is refused rather than
  // wrapped round to a short block.
  if (stride > 0x7FFFFFFFLL / bufferCount) {
    return E_OUTOFMEMORY;
  }
  const LONGLONG blockSize = stride * bufferCount;
  storageBlock = VirtualAlloc(nullptr, static_cast<SIZE_T>(blockSize), MEM_COMMIT, PAGE_READWRITE);
  if (storageBlock == nullptr) {
    return E_OUTOFMEMORY;
  }

  BYTE* const block = static_cast<BYTE*>(storageBlock);
  IMemAllocator* const owner = static_cast<IMemAllocatorCallbackTemp*>(this);
  for (LONGLONG slot = 0; createdCount < bufferCount; ++slot) {
    MediaSample* sample =
        new (std::nothrow) MediaSample(owner, block + slot * stride + prefixBytes, bufferBytes);
    if (sample == nullptr) {
      // What was built stays on the free list; propertiesChanged stays set, so the next
      // Commit frees it and starts over.
      return E_OUTOFMEMORY;
    }
    PushFree(sample);  // the last one made is the first handed out
    ++createdCount;
  }
  propertiesChanged = FALSE;
  return S_OK;
}

void MemoryAllocator::FreeAllStorage() {
  while (MediaSample* sample = PopFree()) {
    delete sample;
  }
  createdCount = 0;
  if (storageBlock != nullptr) {
    VirtualFree(storageBlock, 0, MEM_RELEASE);
    storageBlock = nullptr;
  }
}

HRESULT NewMemoryAllocator(IMemAllocator** out) {
  if (out == nullptr) {
    return E_POINTER;
  }
  *out = nullptr;
  HRESULT status = S_OK;
  MemoryAllocator* allocator = new (std::nothrow) MemoryAllocator(nullptr, &status);
  if (allocator == nullptr) {
    return E_OUTOFMEMORY;
  }
  if (FAILED(status)) {
    delete allocator;
    return status;
  }
  // The query takes the object's first reference, which becomes the caller's.
  IMemAllocator* asAllocator = static_cast<IMemAllocatorCallbackTemp*>(allocator);
  if (FAILED(asAllocator->QueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(out)))) {
    delete allocator;
    return E_NOINTERFACE;
  }
  return S_OK;
}

}  // namespace streampull
