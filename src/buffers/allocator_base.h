// The allocator protocol over a pool of MediaSamples, without the storage.
#pragma once

#include <strmif.h>
#include <windows.h>

#include "foundation/com_object_base.h"
#include "foundation/crit_lock.h"

class MediaSample;

// AllocatorBase: IMemAllocatorCallbackTemp (and IMemAllocator) over a fixed pool of
// equally sized samples; a derived class supplies the storage.
//
// Keeps the negotiated properties, the commit state, the free list of samples, the
// threads waiting for a free sample and the optional release callback.
//
// Ownership: the allocator belongs to whoever holds references on it. While committed,
// or while a decommit waits for samples still in use, it also holds one reference on
// itself, so it cannot go away under a sample that is out. Samples hold no reference on
// it. The free samples are owned by the derived class's storage; the allocator owns
// freeSemaphore and one reference on notifyCallback.
//
// States: decommitted (initial) -> Commit -> committed -> Decommit -> decommitted, or
// decommit pending while samples are out; the ReleaseBuffer that brings the last one back
// completes it; a Commit while pending returns to committed without allocating.
//
// Threading: any thread may call any method. `lock` guards every field below and the
// nextFree links of free samples. GetBuffer waits on freeSemaphore with `lock` released;
// NotifyRelease and the release of the self-reference happen after `lock` is left.
class AllocatorBase : public ComObjectBase, public IMemAllocatorCallbackTemp {
 public:
  // `status` receives E_OUTOFMEMORY when the semaphore cannot be created, and is not
  // written otherwise. `enableCallback` decides whether QueryInterface hands out
  // IMemAllocatorCallbackTemp (IMemAllocator is always handed out).
  AllocatorBase(IUnknown* outer, HRESULT* status, BOOL createSemaphore, BOOL enableCallback);
  ~AllocatorBase() override;

  DECLARE_DELEGATING_IUNKNOWN()
  HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID iid, void** object) override;

  // IMemAllocator
  HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request,
                                          ALLOCATOR_PROPERTIES* actual) override;
  HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* properties) override;
  HRESULT STDMETHODCALLTYPE Commit() override;
  HRESULT STDMETHODCALLTYPE Decommit() override;
  HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** sample, REFERENCE_TIME* start,
                                      REFERENCE_TIME* stop, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample* sample) override;

  // IMemAllocatorCallbackTemp
  HRESULT STDMETHODCALLTYPE SetNotify(IMemAllocatorNotifyCallbackTemp* notify) override;
  HRESULT STDMETHODCALLTYPE GetFreeCount(LONG* freeBuffers) override;

 protected:
  // Called under `lock` when a decommit completes (no sample is in use then).
  virtual void ReleaseStorage() = 0;
  // Called by Commit under `lock`: builds (or keeps) the samples for the current
  // properties and puts them on the free list.
  virtual HRESULT AllocateStorage() = 0;

  // Free-list operations; the caller holds `lock`.
  void PushFree(MediaSample* sample);
  MediaSample* PopFree();

  CritLock lock;
  MediaSample* freeHead;   // first free sample, linked through nextFree; null when empty
  LONG freeCount;          // samples on the free list
  HANDLE freeSemaphore;    // GetBuffer waits here for a free sample; owned, may be null
  LONG waiterCount;        // threads about to wait on freeSemaphore
  LONG bufferCount;        // cBuffers as set
  LONG createdCount;       // samples that exist (free or in use)
  LONG bufferBytes;        // cbBuffer as granted (after rounding)
  LONG alignment;          // cbAlign as set
  LONG prefixBytes;        // cbPrefix as set
  BOOL propertiesChanged;  // set by SetProperties until storage is built for them
  BOOL committed;          // between Commit and Decommit
  BOOL decommitPending;    // Decommit happened while samples were in use
  IMemAllocatorNotifyCallbackTemp* notifyCallback;  // reference held; null when none
  BOOL callbackEnabled;  // QueryInterface hands out IMemAllocatorCallbackTemp

 private:
  // Wakes every counted waiter; the caller holds `lock`.
  void WakeWaiters();
};
