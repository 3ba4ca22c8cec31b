// PeerPin: a stand-alone IPin playing the other side of a connection in tests.
//
// Either direction. Its ReceiveConnection answers what the test scripts and, when it
// accepts, holds a reference on the connecting pin as a real pin would (Disconnect gives
// it back). QueryDirection may be made to fail. It proposes a list of media types
// through an IEnumMediaTypes of its own, and records what it was asked.
//
// Ownership: the test owns the object (usually on the stack); it starts with a reference
// count of 1 that stands for the test's own hold, so RefCount() returning 1 at the end
// shows that nobody kept a reference. Its enumerators hold a reference on it. The
// proposed types are owned by the peer. Not thread-safe.
#pragma once

#include <strmif.h>

#include <functional>
#include <vector>

#include "foundation/media_type_value.h"
#include "foundation/wide_string.h"

class PeerPin : public IPin {
 public:
  explicit PeerPin(PIN_DIRECTION pinDirection = PINDIR_INPUT) : direction(pinDirection) {}
  virtual ~PeerPin() {
    if (connector != nullptr) connector->Release();
  }
  PeerPin(const PeerPin&) = delete;
  PeerPin& operator=(const PeerPin&) = delete;

  // --- Script -------------------------------------------------------------------
  PIN_DIRECTION direction;
  // Answer of ReceiveConnection; default accepts every type.
  std::function<HRESULT(const AM_MEDIA_TYPE&)> receive;
  HRESULT queryDirectionResult = S_OK;
  HRESULT enumMediaTypesResult = S_OK;
  HRESULT enumResetResult = S_OK;
  std::vector<MediaTypeValue> proposed;

  void Propose(const GUID& major, const GUID& sub = GUID_NULL, const GUID& format = GUID_NULL) {
    MediaTypeValue type;
    type.majortype = major;
    type.subtype = sub;
    type.formattype = format;
    proposed.push_back(type);
  }

  // --- Record -------------------------------------------------------------------
  int receiveCalls = 0;
  int disconnectCalls = 0;
  int enumMediaTypesCalls = 0;
  std::vector<MediaTypeValue> receivedTypes;  // the type of every ReceiveConnection call
  IPin* connector = nullptr;                  // held with a reference while connected

  LONG RefCount() const { return refCount; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPin)) {
      *object = static_cast<IPin*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    return static_cast<ULONG>(InterlockedIncrement(&refCount));
  }
  // The test owns the object: the count never destroys it.
  ULONG STDMETHODCALLTYPE Release() override {
    return static_cast<ULONG>(InterlockedDecrement(&refCount));
  }

  HRESULT STDMETHODCALLTYPE Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* from, const AM_MEDIA_TYPE* type) override {
    ++receiveCalls;
    receivedTypes.push_back(MediaTypeValue());
    receivedTypes.back().Assign(*type);
    if (connector != nullptr) return VFW_E_ALREADY_CONNECTED;
    HRESULT hr = receive ? receive(*type) : S_OK;
    if (SUCCEEDED(hr)) {
      connector = from;
      connector->AddRef();
    }
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Disconnect() override {
    ++disconnectCalls;
    if (connector == nullptr) return S_FALSE;
    IPin* old = connector;
    connector = nullptr;
    old->Release();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override {
    if (pin == nullptr) return E_POINTER;
    *pin = connector;
    if (connector == nullptr) return VFW_E_NOT_CONNECTED;
    connector->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* out) override {
    if (out == nullptr) return E_POINTER;
    if (FAILED(queryDirectionResult)) return queryDirectionResult;
    *out = direction;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override {
    return DuplicateWideString(OLESTR("Peer"), id);
  }
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** types) override {
    ++enumMediaTypesCalls;
    if (types == nullptr) return E_POINTER;
    if (FAILED(enumMediaTypesResult)) {
      *types = nullptr;
      return enumMediaTypesResult;
    }
    *types = new TypeList(this);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EndOfStream() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE BeginFlush() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EndFlush() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override {
    return S_OK;
  }

 private:
  // The peer's own type enumerator: hands out task-memory copies of `proposed`.
  class TypeList : public IEnumMediaTypes {
   public:
    explicit TypeList(PeerPin* owner) : owner(owner) { owner->AddRef(); }
    virtual ~TypeList() { owner->Release(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
      if (object == nullptr) return E_POINTER;
      if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IEnumMediaTypes)) {
        *object = static_cast<IEnumMediaTypes*>(this);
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
      if (left == 0) delete this;
      return static_cast<ULONG>(left);
    }
    HRESULT STDMETHODCALLTYPE Next(ULONG wanted, AM_MEDIA_TYPE** types, ULONG* fetched) override {
      ULONG got = 0;
      while (got < wanted && position < owner->proposed.size()) {
        types[got++] = NewTaskMediaType(&owner->proposed[position++]);
      }
      if (fetched != nullptr) *fetched = got;
      return got == wanted ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
      position += count;
      return position <= owner->proposed.size() ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
      position = 0;
      return owner->enumResetResult;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes**) override { return E_NOTIMPL; }

   private:
    PeerPin* owner;
    size_t position = 0;
    LONG refCount = 1;
  };

  LONG refCount = 1;
};
