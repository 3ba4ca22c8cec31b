#include "buffers/allocator_base.h"

#include <vfwmsgs.h>

#include <utility>

#include "buffers/media_sample.h"
#include "foundation/auto_lock.h"

namespace streampull {

namespace {

constexpr LONG kMaxSemaphoreCount = 0x7FFFFFFF;
constexpr LONGLONG kLongMin = -0x7FFFFFFFLL - 1;
constexpr LONGLONG kLongMax = 0x7FFFFFFFLL;

bool FitsLong(LONGLONG value) { return value >= kLongMin && value <= kLongMax; }

}  // namespace

AllocatorBase::AllocatorBase(IUnknown* outer, HRESULT* status, WhenNoSampleFree noneFree,
                             ReleaseCallback callback)
    : ComObjectBase(outer),
      freeHead(nullptr),
      outHead(nullptr),
      freeCount(0),
      freeSemaphore(),
      waiterCount(0),
      bufferCount(0),
      createdCount(0),
      bufferBytes(0),
      alignment(0),
      prefixBytes(0),
      propertiesChanged(FALSE),
      committed(FALSE),
      decommitPending(FALSE),
      notifyCallback(),
      callbackEnabled(callback == ReleaseCallback::kOffered ? TRUE : FALSE) {
  if (noneFree == WhenNoSampleFree::kWait) {
    freeSemaphore.Reset(CreateSemaphoreA(nullptr, 0, kMaxSemaphoreCount, nullptr));
    if (!freeSemaphore) {
      *status = E_OUTOFMEMORY;
    }
  }
}

// The semaphore and the notify callback's reference go with their members.
AllocatorBase::~AllocatorBase() = default;

HRESULT STDMETHODCALLTYPE AllocatorBase::InnerQueryInterface(REFIID iid, void** object) {
  if (IsEqualGUID(iid, IID_IMemAllocator) ||
      (callbackEnabled && IsEqualGUID(iid, IID_IMemAllocatorCallbackTemp))) {
    return HandOutInterface(static_cast<IMemAllocatorCallbackTemp*>(this), object);
  }
  return ComObjectBase::InnerQueryInterface(iid, object);
}

void AllocatorBase::PushFree(MediaSample* sample) {
  sample->SetListNext(freeHead);
  freeHead = sample;
  ++freeCount;
}

MediaSample* AllocatorBase::PopFree() {
  MediaSample* sample = freeHead;
  if (sample != nullptr) {
    freeHead = sample->ListNext();
    sample->SetListNext(nullptr);
    --freeCount;
  }
  return sample;
}

MediaSample* AllocatorBase::TakeBack(IMediaSample* sample) {
  MediaSample* previous = nullptr;
  for (MediaSample* out = outHead; out != nullptr; previous = out, out = out->ListNext()) {
    if (static_cast<IMediaSample*>(out) != sample) continue;
    if (!out->Unreferenced()) return nullptr;
    if (previous != nullptr) {
      previous->SetListNext(out->ListNext());
    } else {
      outHead = out->ListNext();
    }
    out->SetListNext(nullptr);
    return out;
  }
  return nullptr;
}

void AllocatorBase::WakeWaiters() {
  if (waiterCount != 0) {
    ReleaseSemaphore(freeSemaphore.Get(), waiterCount, nullptr);
    waiterCount = 0;
  }
}

HRESULT STDMETHODCALLTYPE AllocatorBase::SetProperties(ALLOCATOR_PROPERTIES* request,
                                                       ALLOCATOR_PROPERTIES* actual) {
  if (actual == nullptr) {
    return E_POINTER;
  }
  AutoLock guard(&lock);
  // Read the request before clearing the granted record: callers may pass one record
  // for both.
  ALLOCATOR_PROPERTIES wanted = {0, 0, 0, 0};
  if (request != nullptr) {
    wanted = *request;
  }
  *actual = ALLOCATOR_PROPERTIES{0, 0, 0, 0};
  if (request == nullptr) {
    return E_POINTER;
  }

  // Only the bits that cbAlign - 1 shares with the allocation granularity matter:
  // every block starts on the granularity, so any such alignment can be honoured.
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  if (wanted.cbAlign == 0 ||
      (info.dwAllocationGranularity & (static_cast<DWORD>(wanted.cbAlign) - 1u)) != 0) {
    return VFW_E_BADALIGN;
  }
  if (committed) {
    return VFW_E_ALREADY_COMMITTED;
  }
  if (freeCount < createdCount) {
    return VFW_E_BUFFERS_OUTSTANDING;
  }
  // A negative prefix would place a buffer before its slot (the first one before the
  // block itself).
  if (wanted.cbPrefix < 0) {
    return E_INVALIDARG;
  }

  // Round prefix + buffer up to a multiple of the alignment; the buffer takes the slack.
  // Computed in 64 bits; a size that does not fit the 32-bit fields is refused.
  LONGLONG total = static_cast<LONGLONG>(wanted.cbBuffer) + wanted.cbPrefix;
  const LONGLONG remainder = total % wanted.cbAlign;
  if (remainder != 0) {
    total += wanted.cbAlign - remainder;
  }
  const LONGLONG granted = total - wanted.cbPrefix;
  if (!FitsLong(total) || !FitsLong(granted)) {
    return E_INVALIDARG;
  }

  bufferBytes = static_cast<LONG>(granted);
  bufferCount = wanted.cBuffers;
  alignment = wanted.cbAlign;
  prefixBytes = wanted.cbPrefix;
  actual->cBuffers = bufferCount;
  actual->cbBuffer = bufferBytes;
  actual->cbAlign = alignment;
  actual->cbPrefix = prefixBytes;
  propertiesChanged = TRUE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE AllocatorBase::GetProperties(ALLOCATOR_PROPERTIES* properties) {
  if (properties == nullptr) {
    return E_POINTER;
  }
  AutoLock guard(&lock);
  properties->cBuffers = bufferCount;
  properties->cbBuffer = bufferBytes;
  properties->cbAlign = alignment;
  properties->cbPrefix = prefixBytes;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE AllocatorBase::Commit() {
  AutoLock guard(&lock);
  if (committed) {
    return S_OK;
  }
  committed = TRUE;
  if (decommitPending) {
    // The storage and the self-reference of the earlier commit are still in place.
    decommitPending = FALSE;
    return S_OK;
  }
  const HRESULT hr = AllocateStorage();
  if (FAILED(hr)) {
    committed = FALSE;
    return hr;
  }
  // Held while committed or decommit-pending, so that the allocator outlives the
  // samples it has handed out.
  OuterUnknown()->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE AllocatorBase::Decommit() {
  BOOL dropSelfReference = FALSE;
  {
    AutoLock guard(&lock);
    if (!committed && !decommitPending) {
      return S_OK;
    }
    committed = FALSE;
    if (freeCount < createdCount) {
      decommitPending = TRUE;
    } else {
      decommitPending = FALSE;
      ReleaseStorage();
      dropSelfReference = TRUE;
    }
    // Waiting GetBuffer calls wake, find the allocator decommitted and fail.
    WakeWaiters();
  }
  if (dropSelfReference) {
    OuterUnknown()->Release();  // may destroy the allocator
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE AllocatorBase::GetBuffer(IMediaSample** sample, REFERENCE_TIME*,
                                                   REFERENCE_TIME*, DWORD flags) {
  if (sample == nullptr) {
    return E_POINTER;
  }
  *sample = nullptr;
  for (;;) {
    MediaSample* taken = nullptr;
    {
      AutoLock guard(&lock);
      if (!committed) {
        return VFW_E_NOT_COMMITTED;
      }
      taken = PopFree();
      if (taken != nullptr) {
        taken->HandOut();
        taken->SetListNext(outHead);
        outHead = taken;
      } else {
        if ((flags & AM_GBF_NOWAIT) != 0 || !freeSemaphore) {
          return VFW_E_TIMEOUT;
        }
        ++waiterCount;
      }
    }
    if (taken != nullptr) {
      *sample = taken;
      return S_OK;
    }
    // Woken by ReleaseBuffer or Decommit; the state is examined again under the lock,
    // and a wake-up that finds no free sample only waits again.
    WaitForSingleObject(freeSemaphore.Get(), INFINITE);
  }
}

HRESULT STDMETHODCALLTYPE AllocatorBase::ReleaseBuffer(IMediaSample* sample) {
  if (sample == nullptr) {
    return E_POINTER;
  }
  // A sample's last Release calls here holding no reference on the allocator, and the
  // holders of the others may drop them while this call still runs (a Decommit then ends
  // at once, the sample being back): this reference keeps the allocator, and so the
  // module, alive until the call has left it. Taken while the sample is still out, when
  // the self-reference of the commit holds the allocator; released last.
  const ComPtr<IUnknown> self(OuterUnknown());
  ComPtr<IMemAllocatorNotifyCallbackTemp> notify;
  BOOL dropSelfReference = FALSE;
  {
    AutoLock guard(&lock);
    // A sample that is not out from here would corrupt the free list (another
    // allocator's, or a foreign object) or be handed out twice (one already back, one
    // still held).
    MediaSample* returned = TakeBack(sample);
    if (returned == nullptr) {
      return E_INVALIDARG;
    }
    PushFree(returned);
    WakeWaiters();
    if (decommitPending && freeCount == createdCount) {
      ReleaseStorage();
      decommitPending = FALSE;
      dropSelfReference = TRUE;
    }
    // The reference keeps the callback alive for the call below, even if SetNotify
    // replaces it meanwhile.
    notify = notifyCallback;
  }
  if (notify) {
    notify->NotifyRelease();
    notify.Reset();
  }
  if (dropSelfReference) {
    OuterUnknown()->Release();
  }
  // `self` goes last, on return, and may destroy the allocator.
  return S_OK;
}

HRESULT STDMETHODCALLTYPE AllocatorBase::SetNotify(IMemAllocatorNotifyCallbackTemp* notify) {
  // The new reference is taken before the old one goes, so setting the callback already
  // held never frees it. The callbacks are swapped under the lock and the replaced one is
  // released after it: its last Release is foreign code, which may wait for a thread that
  // is using the allocator.
  ComPtr<IMemAllocatorNotifyCallbackTemp> replaced(notify);
  {
    AutoLock guard(&lock);
    std::swap(notifyCallback, replaced);
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE AllocatorBase::GetFreeCount(LONG* freeBuffers) {
  if (freeBuffers == nullptr) {
    return E_POINTER;
  }
  AutoLock guard(&lock);
  // Buffers not yet created count as free. New properties may meet older storage, so
  // the sum is formed in 64 bits.
  const LONGLONG count = static_cast<LONGLONG>(bufferCount) - createdCount + freeCount;
  *freeBuffers = static_cast<LONG>(count < kLongMin   ? kLongMin
                                   : count > kLongMax ? kLongMax
                                                      : count);
  return S_OK;
}

}  // namespace streampull
