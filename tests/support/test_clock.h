// TestClock: an IReferenceClock whose time and GetTime answer the test sets.
//
// Ownership: the test owns the object; its reference count starts at 1 for that hold and
// never destroys it, so RefCount() shows exactly the references others still hold.
#pragma once

#include <strmif.h>

#include "support/test_unknown.h"

namespace streampull {

class TestClock : public TestUnknown<IReferenceClock, IID_IReferenceClock> {
 public:
  TestClock() = default;

  REFERENCE_TIME now = 0;
  HRESULT getTimeResult = S_OK;
  // The lowest count any Release left behind, to show the order of add and release.
  LONG LowestRefCount() const { return lowest; }

  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = TestUnknown::Release();
    if (static_cast<LONG>(left) < lowest) lowest = static_cast<LONG>(left);
    return left;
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
  LONG lowest = 0x7FFFFFFF;  // no Release yet
};

}  // namespace streampull
