// GatedFilterMapper2: an IFilterMapper2 that passes every call on to a real mapper and
// can stop one RegisterFilter before passing it on, until the test lets it go. A test
// uses it to hold one registration inside its mapper call (where HKEY_CLASSES_ROOT is
// mapped for it) while another registration runs.
//
// MapperGate is the stop: armed, it stops the first RegisterFilter that reaches it and
// lets every later one through. Thread-safe. The double is a heap object that owns a
// reference on the real mapper and deletes itself at its last Release.
#pragma once

#include <strmif.h>

#include <condition_variable>
#include <mutex>

#include "support/test_unknown.h"

namespace streampull {

class MapperGate {
 public:
  // Stops the next RegisterFilter that reaches the gate.
  void Arm() {
    std::lock_guard<std::mutex> hold(mutex_);
    armed_ = true;
    arrived_ = false;
    released_ = false;
  }
  // Returns once a call has stopped at the armed gate.
  void AwaitArrival() {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [this] { return arrived_; });
  }
  // Lets the stopped call go on (or disarms the gate if none stopped).
  void Release() {
    std::lock_guard<std::mutex> hold(mutex_);
    armed_ = false;
    released_ = true;
    changed_.notify_all();
  }
  // Called by the double: stops here if the gate is armed and nobody stopped yet.
  void Pass() {
    std::unique_lock<std::mutex> hold(mutex_);
    if (!armed_ || arrived_) return;
    arrived_ = true;
    changed_.notify_all();
    changed_.wait(hold, [this] { return released_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool armed_ = false;
  bool arrived_ = false;
  bool released_ = false;
};

class GatedFilterMapper2 : public TestUnknown<IFilterMapper2, IID_IFilterMapper2> {
 public:
  // Takes over the caller's reference on `real`.
  GatedFilterMapper2(IFilterMapper2* real, MapperGate* gate)
      : TestUnknown(kDeleteAtZero), real_(real), gate_(gate) {}
  ~GatedFilterMapper2() override { real_->Release(); }

  HRESULT STDMETHODCALLTYPE CreateCategory(REFCLSID category, DWORD merit,
                                           LPCWSTR description) override {
    return real_->CreateCategory(category, merit, description);
  }
  HRESULT STDMETHODCALLTYPE UnregisterFilter(const CLSID* category, LPCOLESTR instance,
                                             REFCLSID filter) override {
    return real_->UnregisterFilter(category, instance, filter);
  }
  HRESULT STDMETHODCALLTYPE RegisterFilter(REFCLSID filter, LPCWSTR name, IMoniker** moniker,
                                           const CLSID* category, LPCOLESTR instance,
                                           const REGFILTER2* record) override {
    gate_->Pass();
    return real_->RegisterFilter(filter, name, moniker, category, instance, record);
  }
  HRESULT STDMETHODCALLTYPE
  EnumMatchingFilters(IEnumMoniker** result, DWORD flags, BOOL exactMatch, DWORD merit,
                      BOOL inputNeeded, DWORD inputTypes, const GUID* inputTypeList,
                      const REGPINMEDIUM* inputMedium, const CLSID* inputCategory, BOOL render,
                      BOOL outputNeeded, DWORD outputTypes, const GUID* outputTypeList,
                      const REGPINMEDIUM* outputMedium, const CLSID* outputCategory) override {
    return real_->EnumMatchingFilters(result, flags, exactMatch, merit, inputNeeded, inputTypes,
                                      inputTypeList, inputMedium, inputCategory, render,
                                      outputNeeded, outputTypes, outputTypeList, outputMedium,
                                      outputCategory);
  }

 private:
  IFilterMapper2* const real_;
  MapperGate* const gate_;
};

}  // namespace streampull
