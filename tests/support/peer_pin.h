// PeerPin: a stand-alone IPin playing the other side of a connection in tests.
//
// Either direction. Its ReceiveConnection answers what the test scripts and, when it
// accepts, holds a reference on the connecting pin as a real pin would (Disconnect gives
// it back). QueryDirection may be made to fail. It proposes a list of media types
// through an IEnumMediaTypes of its own (a type lacking its format block among them, as a
// faulty peer's would), and records what it was asked.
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
#include "support/make_type.h"
#include "support/pin_double.h"
#include "support/test_unknown.h"

namespace streampull {

class PeerPin : public PinDouble {
 public:
  explicit PeerPin(PIN_DIRECTION pinDirection = PINDIR_INPUT) : direction(pinDirection) {}

  // --- Script -------------------------------------------------------------------
  PIN_DIRECTION direction;
  // Answer of ReceiveConnection; default accepts every type.
  std::function<HRESULT(const AM_MEDIA_TYPE&)> receive;
  HRESULT queryDirectionResult = S_OK;
  HRESULT enumMediaTypesResult = S_OK;
  HRESULT enumResetResult = S_OK;
  std::vector<MediaTypeValue> proposed;

  void Propose(const GUID& major, const GUID& sub = GUID_NULL, const GUID& format = GUID_NULL) {
    proposed.push_back(MakeType(major, sub, format));
  }

  // --- Record (besides PinDouble's) ------------------------------------------------
  int enumMediaTypesCalls = 0;
  std::vector<MediaTypeValue> receivedTypes;  // the type of every ReceiveConnection call

  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* from, const AM_MEDIA_TYPE* type) override {
    ++receiveCalls;
    receivedTypes.push_back(MediaTypeValue());
    receivedTypes.back().Assign(*type);
    if (connector != nullptr) return VFW_E_ALREADY_CONNECTED;
    HRESULT hr = receive ? receive(*type) : S_OK;
    if (SUCCEEDED(hr)) HoldConnector(from);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Disconnect() override {
    ++disconnectCalls;
    return DropConnector();
  }
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* out) override {
    if (out == nullptr) return E_POINTER;
    if (FAILED(queryDirectionResult)) return queryDirectionResult;
    *out = direction;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override {
    return DuplicateWideString(OLESTR("Peer"), id);
  }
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

 private:
  // The peer's own type enumerator: hands out task-memory copies of `proposed`.
  class TypeList : public TestUnknown<IEnumMediaTypes, IID_IEnumMediaTypes> {
   public:
    explicit TypeList(PeerPin* owner) : TestUnknown(kDeleteAtZero), owner(owner) {
      owner->AddRef();
    }
    ~TypeList() override { owner->Release(); }

    HRESULT STDMETHODCALLTYPE Next(ULONG wanted, AM_MEDIA_TYPE** types, ULONG* fetched) override {
      ULONG got = 0;
      while (got < wanted && position < owner->proposed.size()) {
        types[got++] = HandOut(*owner->proposed[position++]);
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
    // A task-memory copy of `type`. A type that announces a format block it does not
    // carry, which no copy routine of the module would make, is handed out as it is:
    // its fields in a record of its own, without a pUnk reference.
    static AM_MEDIA_TYPE* HandOut(const AM_MEDIA_TYPE& type) {
      AM_MEDIA_TYPE* copy = nullptr;
      if (!MediaTypeLacksFormat(type)) {
        NewTaskMediaType(&type, &copy);
        return copy;
      }
      copy = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
      if (copy != nullptr) {
        *copy = type;
        copy->pUnk = nullptr;
      }
      return copy;
    }

    PeerPin* owner;
    size_t position = 0;
  };
};

}  // namespace streampull
