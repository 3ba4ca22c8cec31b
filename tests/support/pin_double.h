// PinDouble: what every stand-alone IPin test double answers the same way.
//
// It keeps the pin it is connected to (`connector`, with a reference, as a real pin
// would), answers ConnectedTo from it, counts ReceiveConnection and Disconnect calls for
// the derived double, refuses Connect (these doubles are only ever connected to), and
// accepts every type and every stream notification. The derived double decides how
// ReceiveConnection, Disconnect, QueryDirection, QueryId and EnumMediaTypes behave.
//
// Ownership: the test owns the double (see TestUnknown: the count starts at 1 for the
// test's hold and never destroys it). Not thread-safe beyond the reference count.
#pragma once

#include <strmif.h>

#include "support/test_unknown.h"

namespace streampull {

class PinDouble : public TestUnknown<IPin, IID_IPin> {
 public:
  // --- Record -------------------------------------------------------------------
  int receiveCalls = 0;
  int disconnectCalls = 0;
  IPin* connector = nullptr;  // held with a reference while connected

  HRESULT STDMETHODCALLTYPE Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override {
    if (pin == nullptr) return E_POINTER;
    *pin = connector;
    if (connector == nullptr) return VFW_E_NOT_CONNECTED;
    connector->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EndOfStream() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE BeginFlush() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EndFlush() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override {
    return S_OK;
  }

 protected:
  PinDouble() = default;
  // Gives back the reference on the connected pin (on destruction it is given back too).
  ~PinDouble() override { DropConnector(); }

  // Keeps `pin` as the connected pin, with a reference.
  void HoldConnector(IPin* pin) {
    connector = pin;
    connector->AddRef();
  }
  // Gives the connected pin back: S_OK if there was one, S_FALSE if not.
  HRESULT DropConnector() {
    if (connector == nullptr) return S_FALSE;
    IPin* old = connector;
    connector = nullptr;
    old->Release();
    return S_OK;
  }
};

}  // namespace streampull
