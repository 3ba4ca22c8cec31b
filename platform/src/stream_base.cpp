// Shared parts of the memory and file streams.
#include "stream_base.h"

#include <cstdint>
#include <cstring>

#include "objbase.h"

namespace platform {

// One IStream pointer answers all three interfaces, and the caller owns the reference added here.
HRESULT StreamBase::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_ISequentialStream || iid == IID_IStream) {
    *object = static_cast<IStream*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG StreamBase::AddRef() { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }

// acq_rel makes the other threads' writes visible before the delete; the object is gone once 0 is
// returned, so `left` is read from the local copy.
ULONG StreamBase::Release() {
  ULONG left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

HRESULT StreamBase::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) {
  std::lock_guard<std::mutex> guard(positionLock_);
  ULONGLONG base;
  switch (origin) {
    case STREAM_SEEK_SET:
      base = 0;
      break;
    case STREAM_SEEK_CUR:
      base = position_;
      break;
    case STREAM_SEEK_END: {
      // CurrentSize is called with positionLock_ held, so an override must not take that lock.
      HRESULT hr = CurrentSize(&base);
      if (FAILED(hr)) return hr;
      break;
    }
    default:
      return STG_E_INVALIDFUNCTION;
  }
  // Positions are kept within the signed 64-bit range; below zero or beyond is refused
  // and leaves the pointer where it was.
  LONGLONG offset = move.QuadPart;
  // Base 10 with offset -11 gives -1 and is refused; a position beyond the current size is
  // accepted.
  if (base > static_cast<ULONGLONG>(INT64_MAX)) return STG_E_INVALIDFUNCTION;
  LONGLONG start = static_cast<LONGLONG>(base);
  if ((offset < 0 && start + offset < 0) || (offset > 0 && start > INT64_MAX - offset)) {
    return STG_E_INVALIDFUNCTION;
  }
  position_ = static_cast<ULONGLONG>(start + offset);
  if (newPosition) newPosition->QuadPart = position_;
  return S_OK;
}

// Copies in 16 KiB chunks, so a count of 40000 reads 16384, 16384 and 7232 bytes. A short read
// ends the copy, a short write ends it with STG_E_MEDIUMFULL, and the totals are reported even on
// failure.
HRESULT StreamBase::CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                           ULARGE_INTEGER* written) {
  if (!target) return STG_E_INVALIDPOINTER;
  ULONGLONG totalRead = 0;
  ULONGLONG totalWritten = 0;
  HRESULT hr = S_OK;
  BYTE chunk[16384];
  while (totalRead < count.QuadPart) {
    ULONGLONG left = count.QuadPart - totalRead;
    ULONG want = left < sizeof chunk ? static_cast<ULONG>(left) : sizeof chunk;
    ULONG got = 0;
    hr = Read(chunk, want, &got);
    if (FAILED(hr)) break;
    totalRead += got;
    ULONG put = 0;
    if (got > 0) {
      hr = target->Write(chunk, got, &put);
      totalWritten += put;
      if (FAILED(hr)) break;
      if (put < got) {
        hr = STG_E_MEDIUMFULL;
        break;
      }
    }
    if (got < want) break;  // end of this stream
  }
  if (read) read->QuadPart = totalRead;
  if (written) written->QuadPart = totalWritten;
  // Any success code from the last Read or Write, S_FALSE included, is answered as S_OK.
  return FAILED(hr) ? hr : S_OK;
}

HRESULT StreamBase::Commit(DWORD) { return S_OK; }  // writes go straight to the data

HRESULT StreamBase::Revert() { return S_OK; }  // nothing is ever held back

// Region locking is not offered by either stream.
HRESULT StreamBase::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
  return STG_E_INVALIDFUNCTION;
}

HRESULT StreamBase::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
  return STG_E_INVALIDFUNCTION;
}

HRESULT StreamBase::FillStat(STATSTG* statistics, DWORD flags, const WCHAR* name, ULONGLONG size,
                             DWORD mode) {
  if (!statistics) return STG_E_INVALIDPOINTER;
  // Any flag other than the two known ones is refused before `statistics` is touched.
  if (flags & ~static_cast<DWORD>(STATFLAG_NONAME | STATFLAG_NOOPEN)) return STG_E_INVALIDFLAG;
  // Zeroed first, so the time stamps stay 0, and an allocation failure leaves a zeroed record with
  // no name.
  std::memset(statistics, 0, sizeof *statistics);
  if (name && !(flags & STATFLAG_NONAME)) {
    // The copy includes the terminator; pwcsName is task memory that the caller frees with
    // CoTaskMemFree.
    size_t bytes = (static_cast<size_t>(lstrlenW(name)) + 1) * sizeof(WCHAR);
    statistics->pwcsName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (!statistics->pwcsName) return STG_E_INSUFFICIENTMEMORY;
    std::memcpy(statistics->pwcsName, name, bytes);
  }
  statistics->type = STGTY_STREAM;
  statistics->cbSize.QuadPart = size;
  statistics->grfMode = mode;
  return S_OK;
}

}  // namespace platform
