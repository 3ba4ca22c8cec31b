// The allocator protocol over a pool of MediaSamples, without the storage.
#pragma once

#include <strmif.h>
#include <windows.h>

#include "foundation/com_object_base.h"
#include "foundation/com_ptr.h"
#include "foundation/crit_lock.h"
#include "foundation/kernel_handle.h"

namespace streampull {

class MediaSample;

// What GetBuffer does when no sample is free: waits for one (the allocator then makes a
// semaphore to wait on), or answers VFW_E_TIMEOUT at once.
enum class WhenNoSampleFree { kWait, kFail };
// Whether QueryInterface hands out IMemAllocatorCallbackTemp (IMemAllocator is always
// handed out).
enum class ReleaseCallback { kOffered, kNotOffered };

// AllocatorBase: IMemAllocatorCallbackTemp (and IMemAllocator) over a fixed pool of
// equally sized samples; a derived class supplies the storage.
//
// Keeps the negotiated properties, the commit state, the free list of samples, the
// threads waiting for a free sample and the optional release callback.
//
// Ownership: the allocator belongs to whoever holds references on it. While committed,
// or while a decommit waits for samples still in use, it also holds one reference on
// itself, so it cannot go away under a sample that is out. Samples hold no reference on
// it, so ReleaseBuffer holds one for its own call. Every sample is owned by the derived
// class's storage and is on exactly one of two lists: free, or out (handed out by
// GetBuffer and not yet given back); ReleaseBuffer takes back only a sample on the out
// list whose references are all gone. The allocator owns freeSemaphore and one reference
// on notifyCallback.
//
// States: decommitted (initial) -> Commit -> committed -> Decommit -> decommitted, or
// decommit pending while samples are out; the ReleaseBuffer that brings the last one back
// completes it; a Commit while pending returns to committed without allocating.
//
// Threading: any thread may call any method. `lock` guards the fields marked GUARDED_BY
// below (clang checks it) and the list links of the samples, which only the list
// operations below touch. `freeSemaphore` and `callbackEnabled` are set by the constructor
// and never change. No foreign code runs under `lock`: GetBuffer waits on freeSemaphore
// with `lock` released; NotifyRelease, the release of a callback SetNotify replaced and
// the release of the self-reference happen after `lock` is left, with a reference on the
// allocator held for the call, so GetBuffer, ReleaseBuffer, Decommit and SetNotify must
// not be called with `lock` held.
class AllocatorBase : public ComObjectBase, public IMemAllocatorCallbackTemp {
 public:
  // `status` receives E_OUTOFMEMORY when the semaphore cannot be created, and is not
  // written otherwise.
  AllocatorBase(IUnknown* outer, HRESULT* status, WhenNoSampleFree noneFree,
                ReleaseCallback callback);
  ~AllocatorBase() override;

  DECLARE_DELEGATING_IUNKNOWN()
  HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID iid, void** object) override;

  // IMemAllocator
  HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request,
                                          ALLOCATOR_PROPERTIES* actual) override;
  HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* properties) override;
  HRESULT STDMETHODCALLTYPE Commit() override;
  HRESULT STDMETHODCALLTYPE Decommit() EXCLUDES(lock) override;
  HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** sample, REFERENCE_TIME* start,
                                      REFERENCE_TIME* stop, DWORD flags) EXCLUDES(lock) override;
  // Takes back a sample of this allocator that is out and no longer referenced;
  // E_INVALIDARG for any other (another allocator's, one already back, one still held),
  // which is left as it is.
  HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample* sample) EXCLUDES(lock) override;

  // IMemAllocatorCallbackTemp
  HRESULT STDMETHODCALLTYPE SetNotify(IMemAllocatorNotifyCallbackTemp* notify)
      EXCLUDES(lock) override;
  HRESULT STDMETHODCALLTYPE GetFreeCount(LONG* freeBuffers) override;

 protected:
  // Called under `lock` when a decommit completes (no sample is in use then).
  virtual void ReleaseStorage() REQUIRES(lock) = 0;
  // Called by Commit under `lock`: builds (or keeps) the samples for the current
  // properties and puts them on the free list.
  virtual HRESULT AllocateStorage() REQUIRES(lock) = 0;

  // Free-list operations; the caller holds `lock`.
  void PushFree(MediaSample* sample) REQUIRES(lock);
  MediaSample* PopFree() REQUIRES(lock);

  CritLock lock;
  MediaSample* freeHead GUARDED_BY(lock);   // first free sample, linked through listNext
  MediaSample* outHead GUARDED_BY(lock);    // first sample out, linked through listNext
  LONG freeCount GUARDED_BY(lock);          // samples on the free list
  KernelHandle freeSemaphore;               // GetBuffer waits here for a free sample; may be null
  LONG waiterCount GUARDED_BY(lock);        // threads about to wait on freeSemaphore
  LONG bufferCount GUARDED_BY(lock);        // cBuffers as set
  LONG createdCount GUARDED_BY(lock);       // samples that exist (free or in use)
  LONG bufferBytes GUARDED_BY(lock);        // cbBuffer as granted (after rounding)
  LONG alignment GUARDED_BY(lock);          // cbAlign as set
  LONG prefixBytes GUARDED_BY(lock);        // cbPrefix as set
  BOOL propertiesChanged GUARDED_BY(lock);  // set by SetProperties until storage is built
  BOOL committed GUARDED_BY(lock);          // between Commit and Decommit
  BOOL decommitPending GUARDED_BY(lock);    // Decommit happened while samples were in use
  ComPtr<IMemAllocatorNotifyCallbackTemp> notifyCallback GUARDED_BY(lock);
  BOOL callbackEnabled;  // QueryInterface hands out IMemAllocatorCallbackTemp

 private:
  // Wakes every counted waiter; the caller holds `lock`.
  void WakeWaiters() REQUIRES(lock);
  // Takes `sample` off the out list when it is there and unreferenced; null otherwise.
  // Compares addresses only: a sample that is not this allocator's is never touched.
  MediaSample* TakeBack(IMediaSample* sample) REQUIRES(lock);
};

}  // namespace streampull
