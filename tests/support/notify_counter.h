// NotifyCounter: an IMemAllocatorNotifyCallbackTemp test double that counts its
// NotifyRelease calls and runs an optional hook inside each one, and, when test-owned,
// another inside the Release that gives back the last reference.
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

#include "support/test_unknown.h"

namespace streampull {

class NotifyCounter
    : public TestUnknown<IMemAllocatorNotifyCallbackTemp, IID_IMemAllocatorNotifyCallbackTemp> {
 public:
  // A test-owned counter starts with no references; a self-deleting one with the
  // creator's.
  explicit NotifyCounter(bool deleteAtZero = false)
      : TestUnknown(deleteAtZero ? kDeleteAtZero : kTestOwned, deleteAtZero ? 1 : 0),
        deleteAtZero(deleteAtZero) {}

  // The count is raised after the hook, so a callback freed while the hook ran (a
  // caller that held no reference on it) is touched again and a sanitizer sees it.
  HRESULT STDMETHODCALLTYPE NotifyRelease() override {
    if (onNotify) onNotify();
    ++notifications;
    return S_OK;
  }

  // A test-owned counter runs onLastRelease once its count has come to zero (a
  // self-deleting one is gone by then and runs nothing).
  ULONG STDMETHODCALLTYPE Release() override {
    const bool testOwned = !deleteAtZero;
    const ULONG left = TestUnknown::Release();
    if (left == 0 && testOwned && onLastRelease) onLastRelease();
    return left;
  }

  long Notifications() const { return notifications.load(); }

  // Runs inside NotifyRelease, on the releasing thread.
  std::function<void()> onNotify;
  // Runs inside the last Release of a test-owned counter, on the releasing thread.
  std::function<void()> onLastRelease;

 private:
  const bool deleteAtZero;
  std::atomic<long> notifications{0};
};

}  // namespace streampull
