// The allocator whose buffers come from one block of virtual memory.
#pragma once

#include <strmif.h>
#include <windows.h>

#include "buffers/allocator_base.h"

namespace streampull {

// MemoryAllocator: an AllocatorBase whose storage is one VirtualAlloc block carved into
// bufferCount slots of stride S (bufferBytes + prefixBytes rounded up to the alignment),
// with one MediaSample per slot: slot k holds its prefix, then its buffer.
//
// Ownership: owns the block and every sample (free or handed out). Both are built by
// Commit and kept across Decommit, so a Decommit / Commit cycle with unchanged properties
// allocates nothing and hands out the same buffers; they are rebuilt only by a Commit
// after new properties, and freed by the destructor.
//
// Threading: storageBlock is guarded by the base's `lock` (the destructor runs alone).
class MemoryAllocator : public AllocatorBase {
 public:
  // `status` receives E_OUTOFMEMORY when the wait semaphore cannot be created.
  MemoryAllocator(IUnknown* outer, HRESULT* status);
  ~MemoryAllocator() override;

 protected:
  // Keeps the block and the samples (see the class comment).
  void ReleaseStorage() REQUIRES(lock) override;
  // Builds the block and the samples for new properties; keeps them otherwise. Commit
  // calls it holding `lock`.
  HRESULT AllocateStorage() REQUIRES(lock) override;

 private:
  // Deletes every free sample and releases the block. Called under `lock` with no sample
  // in use, or from the destructor.
  void FreeAllStorage() REQUIRES(lock);

  LPVOID storageBlock GUARDED_BY(lock);  // the single VirtualAlloc block; null when none
};

// Creates a MemoryAllocator with no outer object and hands out its IMemAllocator with the
// caller's one reference. E_POINTER for a null `out`; E_OUTOFMEMORY when the object or
// its semaphore cannot be created.
HRESULT NewMemoryAllocator(IMemAllocator** out);

}  // namespace streampull
