// TestClock: an IReferenceClock whose time and GetTime answer the test sets.
//
// Ownership: the test owns the object; its reference count starts at 1 for that hold and
// never destroys it, so RefCount() shows exactly the references others still hold.
#pragma once

#include <strmif.h>

class TestClock : public IReferenceClock {
 public:
  TestClock() = default;
  virtual ~TestClock() = default;
  TestClock(const TestClock&) = delete;
  TestClock& operator=(const TestClock&) = delete;

  REFERENCE_TIME now = 0;
  HRESULT getTimeResult = S_OK;
  LONG RefCount() const { return refCount; }
  // The lowest count any Release left behind, to show the order of add and release.
  LONG LowestRefCount() const { return lowest; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IReferenceClock)) {
      *object = static_cast<IReferenceClock*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    return static_cast<ULONG>(InterlockedIncrement(&refCount));
  }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG left = InterlockedDecrement(&refCount);
    if (left < lowest) lowest = left;
    return static_cast<ULONG>(left);
  }
  HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* time) override {
    if (time == nullptr) return E_POINTER;
    if (FAILED(getTimeResult)) return getTimeResult;
    *time = now;
    return getTimeResult;
  }
  HRESULT STDMETHODCALLTYPE AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT,
                                       DWORD_PTR*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE,
                                           DWORD_PTR*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD_PTR) override { return E_NOTIMPL; }

 private:
  LONG refCount = 1;
  LONG lowest = 0x7FFFFFFF;  // no Release yet
};
