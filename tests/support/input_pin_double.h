// InputPinDouble: a downstream input pin for connecting an output pin in tests.
//
// In pull mode it behaves like a parser's input pin: inside ReceiveConnection it asks the
// connecting pin for IAsyncReader and keeps that interface while connected. In push mode
// it never asks, as a push-mode pin would not. It accepts every type whose major type is
// `acceptedMajor` (any type when that is GUID_NULL), proposes no types of its own
// (EnumMediaTypes fails, so the connecting pin tries its own types), and records what the
// connection did.
//
// Ownership: the test owns the object (normally on the stack) and holds the first
// reference; the object never deletes itself, so the test can check that every other
// reference was given back (RefCount() == 1). While connected it holds one reference on
// the connecting pin and, in pull mode, one on its IAsyncReader (both are references on
// the connecting pin's filter): Disconnect, or a failed attempt, gives them back.
// Not thread-safe beyond the reference count: one thread connects and disconnects.
#pragma once

#include <strmif.h>

#include "support/pin_double.h"

namespace streampull {

class InputPinDouble : public PinDouble {
 public:
  enum Mode { Pull, Push };

  explicit InputPinDouble(Mode mode, const GUID& acceptedMajor = GUID_NULL)
      : mode(mode), acceptedMajor(acceptedMajor) {}
  ~InputPinDouble() override { Disconnect(); }

  // What the tests look at, besides PinDouble's record.
  IAsyncReader* Reader() const { return reader; }
  const AM_MEDIA_TYPE& ReceivedType() const { return receivedType; }
  // The status of the IAsyncReader query made in the last ReceiveConnection.
  HRESULT ReaderQueryResult() const { return readerQuery; }

  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* pin, const AM_MEDIA_TYPE* type) override {
    ++receiveCalls;
    if (pin == nullptr || type == nullptr) return E_POINTER;
    if (connector != nullptr) return VFW_E_ALREADY_CONNECTED;
    if (!IsEqualGUID(acceptedMajor, GUID_NULL) && !IsEqualGUID(type->majortype, acceptedMajor)) {
      return VFW_E_TYPE_NOT_ACCEPTED;
    }
    if (mode == Pull) {
      readerQuery = pin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader));
      if (FAILED(readerQuery)) return VFW_E_NO_TRANSPORT;
    }
    HoldConnector(pin);
    receivedType = *type;
    receivedType.pbFormat = nullptr;  // only the GUIDs and flags are kept
    receivedType.cbFormat = 0;
    receivedType.pUnk = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Disconnect() override {
    ++disconnectCalls;
    if (reader != nullptr) {
      reader->Release();
      reader = nullptr;
    }
    return DropConnector();
  }
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override {
    if (direction == nullptr) return E_POINTER;
    *direction = PINDIR_INPUT;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }

 private:
  Mode mode;
  GUID acceptedMajor;
  IAsyncReader* reader = nullptr;
  AM_MEDIA_TYPE receivedType = {};
  HRESULT readerQuery = E_NOTIMPL;
};

}  // namespace streampull
