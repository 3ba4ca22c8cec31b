// TestFilter: a concrete FilterBase for tests with a configurable set of ScriptedPins.
//
// Pins are named "Pin0", "Pin1", ... unless names are given, and all use the filter's
// lock and share one call journal ("Pin0.EnterActive", ...), so tests can check the order in
// which the filter visits its pins. The pin set can change (AddPin, HidePin) and the
// pin-set version can be raised, as a filter with dynamic pins would do.
//
// Ownership: the filter owns its pins (FilterBase owns the lock). Create() returns it with one
// reference held by the caller (Hold() wraps that reference in a ComPtr); the filter is
// destroyed by the last Release, like any COM object. Not thread-safe beyond what
// FilterBase itself guarantees: tests script it before use.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/auto_lock.h"
#include "foundation/com_ptr.h"
#include "framework/filter_base.h"
#include "scripted_pin.h"

namespace streampull {

PLATFORM_DEFINE_GUID(CLSID_TestFilter, 0x5d3c1a57, 0x84a2, 0x4e0b, 0x9c, 0x61, 0x2f, 0x7e, 0x13,
                     0xb8, 0x40, 0xd9);

class TestFilter : public FilterBase {
 public:
  // A new filter with `pinCount` pins of one direction, one reference held by the caller.
  // `outer` aggregates it; the caller then holds the InnerUnknown's reference instead
  // (see CreateAggregated).
  static TestFilter* Create(int pinCount, PIN_DIRECTION direction = PINDIR_OUTPUT) {
    TestFilter* filter = new TestFilter(nullptr);
    for (int i = 0; i < pinCount; ++i) filter->AddPin(DefaultName(i), direction);
    filter->InnerAddRef();
    return filter;
  }
  // A new filter with the named pins (a null name makes an unnamed pin).
  static TestFilter* CreateNamed(const std::vector<const WCHAR*>& names,
                                 PIN_DIRECTION direction = PINDIR_OUTPUT) {
    TestFilter* filter = new TestFilter(nullptr);
    for (const WCHAR* pinName : names) filter->AddPin(pinName, direction);
    filter->InnerAddRef();
    return filter;
  }
  // A new filter aggregated by `outer`; the caller holds one reference on its
  // InnerUnknown (returned through `inner`).
  static TestFilter* CreateAggregated(IUnknown* outer, int pinCount, IUnknown** inner) {
    TestFilter* filter = new TestFilter(outer);
    for (int i = 0; i < pinCount; ++i) filter->AddPin(DefaultName(i), PINDIR_OUTPUT);
    *inner = filter->InnerAsUnknown();
    filter->InnerAddRef();
    return filter;
  }
  // Wraps the caller's reference (from Create) in a ComPtr that releases it.
  static ComPtr<IBaseFilter> Hold(TestFilter* filter) {
    ComPtr<IBaseFilter> held;
    held.Attach(static_cast<IBaseFilter*>(filter));
    return held;
  }

  // --- Pin set --------------------------------------------------------------------
  ScriptedPin& Pin(int index) { return *pins[static_cast<size_t>(index)]; }
  int PinTotal() const { return static_cast<int>(pins.size()); }
  ScriptedPin& AddPin(const WCHAR* pinName, PIN_DIRECTION direction = PINDIR_OUTPUT) {
    const int index = static_cast<int>(pins.size());
    pins.emplace_back(
        new ScriptedPin(this, pinName, direction, &journal, "Pin" + std::to_string(index)));
    return *pins.back();
  }
  // PinAt answers null for `index` (a filter whose count and pins disagree).
  void HidePin(int index) { hiddenPin = index; }
  void RaisePinVersion() { ++pinVersion; }
  // Makes the filter answer SetupRecord with `record` (none by default).
  void UseSetupRecord(const FilterSetupInfo* record) { setupRecord = record; }
  // Sets the state directly, for tests of the pins' state checks.
  void ForceState(FILTER_STATE newState) {
    AutoLock guard(FilterLock());
    SetState(newState);
  }

  // Calls into pins in order, e.g. "Pin0.EnterActive".
  std::vector<std::string> journal;
  int countPinsCalls = 0;
  int pauseCalls = 0;  // this filter's own Pause, however it was reached

  HRESULT STDMETHODCALLTYPE Pause() override {
    ++pauseCalls;
    return FilterBase::Pause();
  }

  LONG CountPins() override {
    ++countPinsCalls;
    return static_cast<LONG>(pins.size());
  }
  PinBase* PinAt(LONG index) override {
    if (index < 0 || index >= static_cast<LONG>(pins.size()) || index == hiddenPin) return nullptr;
    return pins[static_cast<size_t>(index)].get();
  }
  const FilterSetupInfo* SetupRecord() override { return setupRecord; }

  ~TestFilter() override {
    // Pins go before the lock they use, which FilterBase destroys after this.
    pins.clear();
  }

 private:
  explicit TestFilter(IUnknown* outer) : FilterBase(outer, CLSID_TestFilter) {}

  static const WCHAR* DefaultName(int index) {
    static const WCHAR* const kNames[] = {OLESTR("Pin0"), OLESTR("Pin1"), OLESTR("Pin2"),
                                          OLESTR("Pin3"), OLESTR("Pin4"), OLESTR("Pin5"),
                                          OLESTR("Pin6"), OLESTR("Pin7")};
    return kNames[index % 8];
  }

  std::vector<std::unique_ptr<ScriptedPin>> pins;
  LONG hiddenPin = -1;
  const FilterSetupInfo* setupRecord = nullptr;
};

}  // namespace streampull
