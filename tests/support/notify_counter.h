// NotifyCounter: an IMemAllocatorNotifyCallbackTemp test double that counts its
// NotifyRelease calls and runs an optional hook inside each one.
//
// Lifetime: counted references; with `deleteAtZero` the object deletes itself when the
// last reference goes (so a sanitizer catches any use after that), otherwise the test
// owns it and checks RefCount() to see every reference given back.
//
// Thread-safe: the counts are atomic; the hook is set before the callback is handed out.
#pragma once

#include <strmif.h>

#include <atomic>
#include <functional>

class NotifyCounter : public IMemAllocatorNotifyCallbackTemp {
 public:
  explicit NotifyCounter(bool deleteAtZero = false) : deleteAtZero(deleteAtZero) {}
  virtual ~NotifyCounter() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IMemAllocatorNotifyCallbackTemp)) {
      *object = static_cast<IMemAllocatorNotifyCallbackTemp*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refCount); }
  ULONG STDMETHODCALLTYPE Release() override {
    const long left = --refCount;
    if (left == 0 && deleteAtZero) delete this;
    return static_cast<ULONG>(left);
  }
  // The count is raised after the hook, so a callback freed while the hook ran (a
  // caller that held no reference on it) is touched again and a sanitizer sees it.
  HRESULT STDMETHODCALLTYPE NotifyRelease() override {
    if (onNotify) onNotify();
    ++notifications;
    return S_OK;
  }

  long RefCount() const { return refCount.load(); }
  long Notifications() const { return notifications.load(); }

  // Runs inside NotifyRelease, on the releasing thread.
  std::function<void()> onNotify;

 private:
  const bool deleteAtZero;
  std::atomic<long> refCount{deleteAtZero ? 1 : 0};
  std::atomic<long> notifications{0};
};
