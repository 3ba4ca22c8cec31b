#include "framework/pin_base.h"

#include <vfwmsgs.h>

#include <new>
#include <utility>

#include "foundation/auto_lock.h"
#include "foundation/wide_string.h"
#include "framework/filter_base.h"
#include "framework/media_type_enumerator.h"

namespace streampull {

// The records filled for callers keep their published 32-bit layouts.
static_assert(sizeof(void*) != 4 || sizeof(PIN_INFO) == 264, "PIN_INFO is 264 bytes");
static_assert(sizeof(void*) != 4 || sizeof(FILTER_INFO) == 260, "FILTER_INFO is 260 bytes");

namespace {

// Failures that only say "this type was not taken"; while type lists are walked they
// never become the result of the walk.
bool IsNeutralFailure(HRESULT hr) {
  return hr == E_FAIL || hr == E_INVALIDARG || hr == VFW_E_TYPE_NOT_ACCEPTED;
}

// A rejection by CheckProposedType as the caller sees it: vague answers become
// VFW_E_TYPE_NOT_ACCEPTED, specific failures pass unchanged.
HRESULT AsTypeRejection(HRESULT hr) {
  if (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG) return VFW_E_TYPE_NOT_ACCEPTED;
  return hr;
}

}  // namespace

PinBase::PinBase(FilterBase* owner, LPCWSTR pinName, PIN_DIRECTION pinDirection)
    : ComObjectBase(nullptr),
      name(),
      ownerFilter(owner),
      peerLock(),
      peer(),
      direction(pinDirection),
      qualitySink(nullptr),
      typeVersion(1),
      segmentStart(0),
      segmentStop(0x7FFFFFFFFFFFFFFFLL),
      segmentRate(1.0) {
  // A name that cannot be copied leaves the pin unnamed.
  name.Assign(pinName);
}

// The name and the reference on a peer still connected go with their members.
PinBase::~PinBase() = default;

HRESULT STDMETHODCALLTYPE PinBase::InnerQueryInterface(REFIID iid, void** object) {
  if (IsEqualIID(iid, IID_IPin)) return HandOutInterface(static_cast<IPin*>(this), object);
  if (IsEqualIID(iid, IID_IQualityControl)) {
    return HandOutInterface(static_cast<IQualityControl*>(this), object);
  }
  return ComObjectBase::InnerQueryInterface(iid, object);
}

ULONG STDMETHODCALLTYPE PinBase::InnerAddRef() {
  return static_cast<IBaseFilter*>(ownerFilter)->AddRef();
}

ULONG STDMETHODCALLTYPE PinBase::InnerRelease() {
  return static_cast<IBaseFilter*>(ownerFilter)->Release();
}

LONG PinBase::TypeVersion() { return typeVersion; }

HRESULT PinBase::EnterActive() { return S_OK; }

HRESULT PinBase::EnterStopped() { return S_OK; }

HRESULT PinBase::EnterRunning(REFERENCE_TIME /*start*/) { return S_OK; }

HRESULT PinBase::AdoptType(const AM_MEDIA_TYPE* type) {
  // Copied before the leaf lock, stored under it; the replaced type (and the reference on
  // its pUnk) goes after the lock is left.
  MediaTypeValue adopted;
  const HRESULT hr = adopted.Assign(*type);
  if (FAILED(hr)) return hr;
  AutoLock guard(&peerLock);
  currentType.Swap(adopted);
  return S_OK;
}

HRESULT PinBase::ValidatePeer(IPin* candidate) {
  PIN_DIRECTION candidateDirection = PINDIR_INPUT;
  // A peer that cannot tell its direction is given the benefit of the doubt.
  if (FAILED(candidate->QueryDirection(&candidateDirection))) return S_OK;
  return candidateDirection == direction ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT PinBase::TearDownConnection() { return S_OK; }

HRESULT PinBase::FinishConnection(IPin* /*connectedPeer*/) { return S_OK; }

bool PinBase::IsConnected() const {
  AutoLock guard(&peerLock);
  return static_cast<bool>(peer);
}

ComPtr<IPin> PinBase::Peer() const {
  AutoLock guard(&peerLock);
  return peer;
}

void PinBase::SetPeer(IPin* newPeer) {
  ComPtr<IPin> incoming(newPeer);
  {
    AutoLock guard(&peerLock);
    std::swap(peer, incoming);
  }
  // The previous peer (now in `incoming`) is released here, outside the leaf lock.
}

ComPtr<IQualityControl> PinBase::QualitySink() const {
  AutoLock guard(&peerLock);
  return ComPtr<IQualityControl>(qualitySink);
}

const WCHAR* PinBase::Id() const { return name.Get() != nullptr ? name.Get() : OLESTR(""); }

bool PinBase::FilterStopped() const { return ownerFilter->State() == State_Stopped; }

HRESULT STDMETHODCALLTYPE PinBase::Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) {
  if (receivePin == nullptr) return E_POINTER;
  if (type != nullptr && MediaTypeLacksFormat(*type)) return E_POINTER;
  AutoLock guard(ownerFilter->FilterLock());
  if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
  if (!FilterStopped()) return VFW_E_NOT_STOPPED;
  HRESULT hr = NegotiateType(receivePin, type);
  if (FAILED(hr)) {
    TearDownConnection();
    return hr;
  }
  return S_OK;
}

HRESULT PinBase::NegotiateType(IPin* receivePin, const AM_MEDIA_TYPE* type) {
  // A complete type is tried alone, and its outcome is final.
  if (type != nullptr && !IsMediaTypeIncomplete(*type)) {
    return AttemptConnection(receivePin, type, ConnectionRole::kConnecting);
  }
  HRESULT kept = VFW_E_NO_ACCEPTABLE_TYPES;
  // First the receive pin's proposals, then this pin's own.
  IPin* const sources[2] = {receivePin, static_cast<IPin*>(this)};
  for (IPin* source : sources) {
    IEnumMediaTypes* types = nullptr;
    if (FAILED(source->EnumMediaTypes(&types)) || types == nullptr) continue;
    HRESULT hr = TryTypeList(receivePin, type, types);
    types->Release();
    if (SUCCEEDED(hr)) return S_OK;
    if (!IsNeutralFailure(hr)) kept = hr;
  }
  return kept;
}

HRESULT PinBase::TryTypeList(IPin* receivePin, const AM_MEDIA_TYPE* pattern,
                             IEnumMediaTypes* types) {
  HRESULT hr = types->Reset();
  if (FAILED(hr)) return hr;

  HRESULT kept = S_OK;  // S_OK: nothing kept yet
  for (;;) {
    TaskMediaType candidate;
    ULONG fetched = 0;
    if (types->Next(1, candidate.Receive(), &fetched) != S_OK) {
      // A failed Next hands nothing out: whatever it left in the slot is not ours.
      candidate.Detach();
      break;
    }
    // An enumerator that claims a type but hands out none has nothing more to offer.
    if (!candidate) break;

    // The pin works on its own copy of the peer's record. A type the copy refuses (one
    // that announces a format block it does not carry) is only a type not taken.
    MediaTypeValue type;
    HRESULT attempt = type.Assign(*candidate.Get());
    if (attempt == E_POINTER) {
      attempt = VFW_E_TYPE_NOT_ACCEPTED;
    } else if (FAILED(attempt)) {
      if (kept == S_OK) kept = attempt;
    } else {
      attempt = VFW_E_NO_ACCEPTABLE_TYPES;
      if (pattern == nullptr || type.FitsPattern(*pattern)) {
        attempt = AttemptConnection(receivePin, type.Get(), ConnectionRole::kConnecting);
        if (FAILED(attempt) && !IsNeutralFailure(attempt) && kept == S_OK) kept = attempt;
      }
    }
    // Any success means the pin is now connected: walking on would connect it twice.
    if (SUCCEEDED(attempt)) return S_OK;
  }
  return kept != S_OK ? kept : VFW_E_NO_ACCEPTABLE_TYPES;
}

HRESULT PinBase::AttemptConnection(IPin* other, const AM_MEDIA_TYPE* type, ConnectionRole role) {
  HRESULT hr = ValidatePeer(other);
  if (FAILED(hr)) {
    TearDownConnection();
    return hr;
  }
  hr = CheckProposedType(type);
  if (hr != S_OK) {
    TearDownConnection();
    return AsTypeRejection(hr);
  }

  const bool connecting = role == ConnectionRole::kConnecting;
  SetPeer(other);
  hr = AdoptType(type);
  if (SUCCEEDED(hr) && connecting) hr = other->ReceiveConnection(static_cast<IPin*>(this), type);
  if (SUCCEEDED(hr)) {
    hr = FinishConnection(other);
    if (SUCCEEDED(hr)) return hr;
    // The other pin accepted this pin's connection: it must let go of this pin again.
    if (connecting) other->Disconnect();
  }

  if (connecting) {
    TearDownConnection();
    SetPeer(nullptr);
  } else {
    SetPeer(nullptr);
    TearDownConnection();
  }
  return hr;
}

HRESULT STDMETHODCALLTYPE PinBase::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
  if (connector == nullptr || type == nullptr) return E_POINTER;
  if (MediaTypeLacksFormat(*type)) return E_POINTER;
  AutoLock guard(ownerFilter->FilterLock());
  if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
  if (!FilterStopped()) return VFW_E_NOT_STOPPED;
  const HRESULT hr = AttemptConnection(connector, type, ConnectionRole::kReceiving);
  return SUCCEEDED(hr) ? S_OK : hr;
}

HRESULT STDMETHODCALLTYPE PinBase::Disconnect() {
  AutoLock guard(ownerFilter->FilterLock());
  if (!FilterStopped()) return VFW_E_NOT_STOPPED;
  if (!IsConnected()) return S_FALSE;
  HRESULT hr = TearDownConnection();
  if (FAILED(hr)) return hr;
  SetPeer(nullptr);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PinBase::ConnectedTo(IPin** pin) {
  if (pin == nullptr) return E_POINTER;
  // Under the peer's leaf lock, so that a Disconnect on another thread cannot release the
  // peer between reading it and adding the caller's reference; never under the pin's lock,
  // which a connection holds while the peer reads from the filter.
  AutoLock guard(&peerLock);
  peer.CopyTo(pin);
  return *pin != nullptr ? S_OK : VFW_E_NOT_CONNECTED;
}

HRESULT STDMETHODCALLTYPE PinBase::ConnectionMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  // Under the leaf lock only, which holds the peer and the type as one pair: never under
  // the filter lock, which a connection holds while the peer reads from the filter.
  AutoLock guard(&peerLock);
  if (!peer) {
    FillMediaTypeDefaults(type);
    return VFW_E_NOT_CONNECTED;
  }
  HRESULT hr = CloneMediaTypeInto(type, currentType.Get());
  if (FAILED(hr)) {
    // A type without its format block is not the connection's type: hand back an
    // empty one and say so.
    ReleaseMediaTypeContents(type);
    FillMediaTypeDefaults(type);
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PinBase::QueryPinInfo(PIN_INFO* info) {
  if (info == nullptr) return E_POINTER;
  HandOutInterface(static_cast<IBaseFilter*>(ownerFilter),
                   reinterpret_cast<void**>(&info->pFilter));
  WideCopyBounded(info->achName, Id(), MAX_PIN_NAME);
  info->dir = direction;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PinBase::QueryDirection(PIN_DIRECTION* directionOut) {
  if (directionOut == nullptr) return E_POINTER;
  *directionOut = direction;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PinBase::QueryId(LPWSTR* id) { return DuplicateWideString(Id(), id); }

HRESULT STDMETHODCALLTYPE PinBase::QueryAccept(const AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  HRESULT hr = CheckProposedType(type);
  return FAILED(hr) ? S_FALSE : hr;
}

HRESULT STDMETHODCALLTYPE PinBase::EnumMediaTypes(IEnumMediaTypes** types) {
  if (types == nullptr) return E_POINTER;
  MediaTypeEnumerator* enumerator = new (std::nothrow) MediaTypeEnumerator(this);
  *types = enumerator;
  return enumerator != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE PinBase::QueryInternalConnections(IPin** /*pins*/, ULONG* /*count*/) {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE PinBase::EndOfStream() { return S_OK; }

HRESULT STDMETHODCALLTYPE PinBase::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop,
                                              double rate) {
  segmentStart = start;
  segmentStop = stop;
  segmentRate = rate;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PinBase::Notify(IBaseFilter* /*self*/, Quality /*quality*/) {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE PinBase::SetSink(IQualityControl* sink) {
  AutoLock guard(&peerLock);
  qualitySink = sink;
  return S_OK;
}

}  // namespace streampull
