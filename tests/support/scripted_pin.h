// ScriptedPin: a concrete PinBase for tests whose hooks answer what the test scripts and
// record every call in order.
//
// Ownership: owned by the filter that created it (TestFilter keeps it by unique_ptr);
// like every pin it has no reference count of its own. The proposed types are owned by
// the pin. Not thread-safe: a test scripts it before it is used.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "foundation/media_type_value.h"
#include "framework/pin_base.h"
#include "support/make_type.h"

namespace streampull {

class ScriptedPin : public PinBase {
 public:
  ScriptedPin(FilterBase* owner, LPCWSTR pinName, PIN_DIRECTION pinDirection,
              std::vector<std::string>* journal, std::string label)
      : PinBase(owner, pinName, pinDirection), journal(journal), label(std::move(label)) {}

  // --- Script -------------------------------------------------------------------
  HRESULT enterActiveResult = S_OK;
  HRESULT enterStoppedResult = S_OK;
  HRESULT enterRunningResult = S_OK;
  HRESULT finishResult = S_OK;
  HRESULT tearDownResult = S_OK;
  // Answer of CheckProposedType; default accepts every type.
  std::function<HRESULT(const AM_MEDIA_TYPE&)> check;
  // Types offered through ProposedTypeAt, in order.
  std::vector<MediaTypeValue> proposed;
  // Answer of ProposedTypeAt past the end of `proposed`.
  HRESULT endOfTypesResult = VFW_S_NO_MORE_ITEMS;

  // --- Record -------------------------------------------------------------------
  int enterActiveCalls = 0;
  int enterStoppedCalls = 0;
  int enterRunningCalls = 0;
  int finishCalls = 0;
  int tearDownCalls = 0;
  int proposedTypeCalls = 0;
  REFERENCE_TIME lastRunStart = -1;
  IPin* lastFinishPeer = nullptr;
  std::vector<bool> connectedAtTearDown;  // IsConnected() at each TearDownConnection
  std::vector<GUID> checkedMajorTypes;    // majortype of every CheckProposedType call

  // Changes the set of proposed types as a pin whose formats change would.
  void RaiseTypeVersion() { ++typeVersion; }
  // Adds a type with the given major type, subtype and format type (no format block).
  void Propose(const GUID& major, const GUID& sub = GUID_NULL, const GUID& format = GUID_NULL) {
    proposed.push_back(MakeType(major, sub, format));
  }

  HRESULT EnterActive() override {
    Note("EnterActive");
    ++enterActiveCalls;
    return enterActiveResult;
  }
  HRESULT EnterStopped() override {
    Note("EnterStopped");
    ++enterStoppedCalls;
    return enterStoppedResult;
  }
  HRESULT EnterRunning(REFERENCE_TIME start) override {
    Note("EnterRunning");
    ++enterRunningCalls;
    lastRunStart = start;
    return enterRunningResult;
  }
  HRESULT CheckProposedType(const AM_MEDIA_TYPE* type) override {
    Note("CheckProposedType");
    checkedMajorTypes.push_back(type->majortype);
    return check ? check(*type) : S_OK;
  }
  HRESULT TearDownConnection() override {
    Note("TearDownConnection");
    ++tearDownCalls;
    connectedAtTearDown.push_back(IsConnected());
    return tearDownResult;
  }
  HRESULT FinishConnection(IPin* connectedPeer) override {
    Note("FinishConnection");
    ++finishCalls;
    lastFinishPeer = connectedPeer;
    return finishResult;
  }
  HRESULT ProposedTypeAt(LONG position, MediaTypeValue* type) override {
    ++proposedTypeCalls;
    if (position < 0 || static_cast<size_t>(position) >= proposed.size()) return endOfTypesResult;
    return type->Assign(*proposed[static_cast<size_t>(position)]);
  }
  HRESULT STDMETHODCALLTYPE BeginFlush() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EndFlush() override { return S_OK; }

 private:
  void Note(const char* what) {
    if (journal != nullptr) journal->push_back(label + "." + what);
  }

  std::vector<std::string>* journal;
  std::string label;
};

}  // namespace streampull
