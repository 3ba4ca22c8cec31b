/*
 * Implements a minimal receiving IPin whose only job is to accept a pull-mode connection and keep
 * the peer's IAsyncReader. ReceiveConnection validates the connecting pin, then stores it, its
 * reader and the media type. Disconnect or destruction releases both references through
 * DropConnection. The remaining IPin methods report fixed facts or do nothing.
 */
#include "pull_pin.h"

#include <objbase.h>

#include <new>
#include <utility>

namespace streampull_tool {

namespace {

const WCHAR kPinName[] = OLESTR("Input");

}  // namespace

// The constructor starts the count at 1, so the caller owns that reference.
PullPin* PullPin::Create() { return new (std::nothrow) PullPin(); }

PullPin::~PullPin() { DropConnection(); }

void PullPin::DropConnection() {
  reader.Reset();
  peer.Reset();
}

HRESULT STDMETHODCALLTYPE PullPin::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPin)) {
    *object = static_cast<IPin*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE PullPin::AddRef() { return ++references; }

ULONG STDMETHODCALLTYPE PullPin::Release() {
  ULONG left = --references;
  // Returns the local copy, so no member is read after delete.
  if (left == 0) delete this;
  return left;
}

// This pin only receives connections; the tool connects by calling Connect on the
// output pin with this pin.
HRESULT STDMETHODCALLTYPE PullPin::Connect(IPin*, const AM_MEDIA_TYPE*) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE PullPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
  if (!connector || !type) return E_POINTER;
  // A second connection is refused until Disconnect clears peer.
  if (peer) return VFW_E_ALREADY_CONNECTED;
  PIN_DIRECTION direction;
  if (FAILED(connector->QueryDirection(&direction)) || direction != PINDIR_OUTPUT) {
    return VFW_E_INVALID_DIRECTION;
  }
  // Pull mode: the connection is only worth having if the peer reads for us.
  ComPtr<IAsyncReader> asyncReader;
  // Without IAsyncReader the connection is refused, so a push-only output pin cannot connect.
  if (FAILED(connector->QueryInterface(IID_IAsyncReader,
                                       reinterpret_cast<void**>(asyncReader.Receive()))) ||
      !asyncReader) {
    return VFW_E_NO_TRANSPORT;
  }
  // These are stored only after every check passes, so a refused connection leaves the pin
  // unconnected.
  peer = ComPtr<IPin>(connector);
  reader = std::move(asyncReader);
  majorType = type->majortype;
  subType = type->subtype;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PullPin::Disconnect() {
  if (!peer) return S_FALSE;
  DropConnection();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PullPin::ConnectedTo(IPin** pin) {
  if (!pin) return E_POINTER;
  *pin = peer.Get();
  // *pin has already been set to null when unconnected, so the caller never keeps a stale pointer.
  if (!peer) return VFW_E_NOT_CONNECTED;
  peer->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PullPin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  *type = AM_MEDIA_TYPE{};
  // The byte-stream defaults are filled in even when unconnected.
  type->bFixedSizeSamples = TRUE;
  type->lSampleSize = 1;
  if (!peer) return VFW_E_NOT_CONNECTED;
  type->majortype = majorType;
  type->subtype = subType;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PullPin::QueryPinInfo(PIN_INFO* info) {
  if (!info) return E_POINTER;
  info->pFilter = nullptr;  // a host's pin without a filter of its own
  info->dir = PINDIR_INPUT;
  static_assert(sizeof(kPinName) / sizeof(WCHAR) <= sizeof(info->achName) / sizeof(WCHAR),
                "pin name fits PIN_INFO");
  // The copy includes the terminating null.
  for (size_t i = 0; i < sizeof(kPinName) / sizeof(WCHAR); ++i) info->achName[i] = kPinName[i];
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PullPin::QueryDirection(PIN_DIRECTION* direction) {
  if (!direction) return E_POINTER;
  *direction = PINDIR_INPUT;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PullPin::QueryId(LPWSTR* id) {
  if (!id) return E_POINTER;
  *id = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof(kPinName)));
  if (!*id) return E_OUTOFMEMORY;
  for (size_t i = 0; i < sizeof(kPinName) / sizeof(WCHAR); ++i) (*id)[i] = kPinName[i];
  return S_OK;
}

// Any non-null type is accepted.
HRESULT STDMETHODCALLTYPE PullPin::QueryAccept(const AM_MEDIA_TYPE* type) {
  return type ? S_OK : E_POINTER;
}

// No proposals: the output pin then offers its own declared type.
HRESULT STDMETHODCALLTYPE PullPin::EnumMediaTypes(IEnumMediaTypes** types) {
  if (!types) return E_POINTER;
  *types = nullptr;
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE PullPin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE PullPin::EndOfStream() { return S_OK; }

HRESULT STDMETHODCALLTYPE PullPin::BeginFlush() { return S_OK; }

HRESULT STDMETHODCALLTYPE PullPin::EndFlush() { return S_OK; }

HRESULT STDMETHODCALLTYPE PullPin::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) {
  return S_OK;
}

}  // namespace streampull_tool
