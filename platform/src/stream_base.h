// Internal: what the memory and file streams share: reference counting, interface
// queries, the seek pointer, CopyTo and the operations neither supports.
//
// Each stream object owns its seek pointer (guarded by positionLock_); clones share
// the underlying data but not the pointer. The reference count is atomic, so
// references may be taken and dropped on any thread.
#pragma once

#include <atomic>
#include <mutex>

#include "objidl.h"

namespace platform {

class StreamBase : public IStream {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin,
                                 ULARGE_INTEGER* newPosition) override;
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                                   ULARGE_INTEGER* written) override;
  HRESULT STDMETHODCALLTYPE Commit(DWORD flags) override;
  HRESULT STDMETHODCALLTYPE Revert() override;
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count,
                                       DWORD lockType) override;
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count,
                                         DWORD lockType) override;

 protected:
  explicit StreamBase(ULONGLONG position) : position_(position) {}
  virtual ~StreamBase() = default;

  // The stream's current size in bytes.
  virtual HRESULT CurrentSize(ULONGLONG* size) = 0;
  // Fills the fields common to both streams; `name` (may be null) is copied into task
  // memory unless STATFLAG_NONAME is given.
  static HRESULT FillStat(STATSTG* statistics, DWORD flags, const WCHAR* name, ULONGLONG size,
                          DWORD mode);

  std::mutex positionLock_;  // guards position_
  ULONGLONG position_;

 private:
  std::atomic<ULONG> references_{1};
};

}  // namespace platform
