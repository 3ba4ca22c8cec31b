// TestUnknown: the IUnknown part of a test double, written once.
//
// `TestUnknown<IFoo, IID_IFoo>` derives from IFoo and answers QueryInterface for
// IID_IUnknown and every IID listed (each hands out the IFoo pointer and adds a
// reference), E_POINTER for a null out-pointer and E_NOINTERFACE (out-pointer cleared)
// for the rest. AddRef and Release count atomically; RefCount() shows the count.
//
// Ownership: by default the test owns the double (on the stack or in a smart pointer); the
// count starts at 1 for the test's own hold and never destroys the object, so RefCount()
// back at 1 shows that every other reference was given back. A double created with
// `kDeleteAtZero` is a heap object that deletes itself when the last Release brings the
// count to zero, like a real COM object (so a sanitizer sees any use after that).
//
// RunInsideNextAddRef makes the next AddRef, on whatever thread, run a hook before it
// counts: a test orders another thread against the moment the module takes a reference
// (for instance while the module holds a lock around that AddRef).
//
// Thread-safe: the count is atomic, and the hook is set before the AddRef it serves can
// run and taken by exactly one AddRef; everything else is the derived double's business.
#pragma once

#include <objbase.h>

#include <atomic>
#include <functional>
#include <utility>

namespace streampull {

template <typename Interface, const IID&... Iids>
class TestUnknown : public Interface {
 public:
  enum Lifetime { kTestOwned, kDeleteAtZero };

  TestUnknown(const TestUnknown&) = delete;
  TestUnknown& operator=(const TestUnknown&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || (IsEqualIID(iid, Iids) || ...)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    if (hookArmed.exchange(false)) insideAddRef();
    return static_cast<ULONG>(++refCount);
  }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = --refCount;
    if (left == 0 && lifetime == kDeleteAtZero) delete this;
    return static_cast<ULONG>(left);
  }

  LONG RefCount() const { return refCount.load(); }
  // The next AddRef runs `hook` (once) before it counts.
  void RunInsideNextAddRef(std::function<void()> hook) {
    insideAddRef = std::move(hook);
    hookArmed.store(true);
  }

 protected:
  explicit TestUnknown(Lifetime lifetime = kTestOwned, LONG initialCount = 1)
      : lifetime(lifetime), refCount(initialCount) {}
  virtual ~TestUnknown() = default;

 private:
  const Lifetime lifetime;
  std::atomic<LONG> refCount;
  std::function<void()> insideAddRef;  // written before hookArmed is set
  std::atomic<bool> hookArmed{false};
};

}  // namespace streampull
