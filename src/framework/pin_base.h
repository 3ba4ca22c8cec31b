// Base class of every pin: IPin and IQualityControl, the pin's name, direction, connected
// peer and connection media type, and the connection procedure (type negotiation in two
// passes over the receive pin's and this pin's proposed types, the two-sided handshake,
// and disconnection). What a kind of pin accepts, proposes, checks and sets up is left to
// the virtual hooks below.
//
// Ownership and lifetime: a pin lives inside its filter (the concrete filter owns it) and
// has no lifetime of its own: InnerAddRef and InnerRelease forward to the owning
// filter's IBaseFilter, so every reference on any pin interface is a reference on the
// filter. The pin owns its `name` copy, `currentType` (format block and pUnk reference)
// and, while connected, one reference on `peer`. It holds no reference on `ownerFilter`
// or `qualitySink`.
//
// Locking: the pin's connection runs under the owning filter's lock (re-entrant), which
// the pin reaches only through `ownerFilter->FilterLock()`; the lock notes below name it
// so, and the analysis checks the pin and the filter against the same lock. Connect,
// ReceiveConnection and Disconnect hold it, so connection is serialised with the filter's
// state changes; it stays held while the pin calls out to the peer. It guards no field
// that a query reads. `peerLock` is a leaf taken after the filter lock: nothing is waited
// for under it, and nothing is called under it but the AddRef of what it hands out (the
// peer, the connection type's pUnk, the quality sink). It guards `peer`, `currentType`
// and `qualitySink` (GUARDED_BY below), which the connection procedure (under the filter
// lock) and SetSink change under it; AdoptType copies the type before taking it and lets
// the replaced type go after leaving it, and SetPeer likewise releases the replaced peer
// after it. While a connection attempt is under way, another thread's queries see the
// attempt as it stands (the peer stored before the type is adopted).
// Queries never take the filter lock, so a stream may make them from inside a read that a
// connection waits for: ConnectedTo and ConnectionMediaType take only `peerLock`;
// QueryPinInfo, QueryDirection, QueryId, EnumMediaTypes (and its enumerator), EndOfStream
// and NewSegment take no lock; QueryAccept takes only what the concrete pin's
// CheckProposedType takes (a leaf, see AsyncOutputPin). `name`, `direction` and
// `ownerFilter` never change after construction; `typeVersion` is changed only by a pin
// whose proposed types change (none in this system) and read without the lock by the
// enumerators; the segment values are stored by NewSegment without a lock and never read
// by the pin. The views below take `peerLock` again, so a caller need not hold it.
#pragma once

#include <objbase.h>
#include <strmif.h>
#include <windows.h>

#include "foundation/com_object_base.h"
#include "foundation/com_ptr.h"
#include "foundation/crit_lock.h"
#include "foundation/media_type_value.h"
#include "foundation/wide_string.h"
#include "framework/filter_base.h"

namespace streampull {

class PinBase : public ComObjectBase, public IPin, public IQualityControl {
 public:
  // The name is copied; a null name, or a failed copy, leaves the pin unnamed. The pin is
  // its own outer unknown and uses `owner`'s lock. Construction cannot fail.
  PinBase(FilterBase* owner, LPCWSTR pinName, PIN_DIRECTION pinDirection);

  DECLARE_DELEGATING_IUNKNOWN()

  // Virtual operations, in slot order after those of ComObjectBase.
  HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE InnerAddRef() override;
  ULONG STDMETHODCALLTYPE InnerRelease() override;
  ~PinBase() override;
  // Version of the set of proposed media types; media type enumerators stop when it changes.
  virtual LONG TypeVersion();
  // State hooks, called by the filter on connected pins only.
  virtual HRESULT EnterActive();
  virtual HRESULT EnterStopped();
  virtual HRESULT EnterRunning(REFERENCE_TIME start);
  // S_OK accepts the type; anything else rejects it.
  virtual HRESULT CheckProposedType(const AM_MEDIA_TYPE* type) = 0;
  // Stores a copy of the type in `currentType` (under `peerLock`). The copy's status on
  // failure (E_POINTER for a type lacking its format block, E_OUTOFMEMORY), with
  // `currentType` unchanged.
  virtual HRESULT AdoptType(const AM_MEDIA_TYPE* type) EXCLUDES(peerLock);
  // Base: refuses a peer of the same direction.
  virtual HRESULT ValidatePeer(IPin* candidate);
  // Undoes whatever a connection attempt set up; must be harmless when repeated.
  virtual HRESULT TearDownConnection();
  // Last step of a connection, after the type is stored.
  virtual HRESULT FinishConnection(IPin* connectedPeer);
  // Fills `type` with the proposed type at `position`; S_OK when there is one.
  virtual HRESULT ProposedTypeAt(LONG position, MediaTypeValue* type) = 0;

  // IPin
  HRESULT STDMETHODCALLTYPE Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE Disconnect() override;
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* directionOut) override;
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** types) override;
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** pins, ULONG* count) override;
  HRESULT STDMETHODCALLTYPE EndOfStream() override;
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop,
                                       double rate) override;
  // BeginFlush and EndFlush stay pure: the concrete pin supplies them.

  // IQualityControl
  HRESULT STDMETHODCALLTYPE Notify(IBaseFilter* self, Quality quality) override;
  HRESULT STDMETHODCALLTYPE SetSink(IQualityControl* sink) override;

  // Read-only views for the filter, the enumerators and tests. Those of guarded fields
  // read under `peerLock`, whether the caller holds the filter lock or not. The peer and the
  // quality sink come with a reference of the caller's own, taken under the lock that
  // guards them: a Disconnect may release the pin's peer, and SetSink forget the sink, at
  // any time after.
  bool IsConnected() const;
  ComPtr<IPin> Peer() const;
  // The pin's identifier: its name, or the empty string for an unnamed pin.
  const WCHAR* Id() const;
  const WCHAR* Name() const { return name.Get(); }
  PIN_DIRECTION Direction() const { return direction; }
  FilterBase* OwnerFilter() const { return ownerFilter; }
  ComPtr<IQualityControl> QualitySink() const;
  // The connection type as stored, for tests: it changes with every connection attempt,
  // so a caller reads it while no other thread can connect the pin.
  const MediaTypeValue& CurrentType() const NO_THREAD_SAFETY_ANALYSIS { return currentType; }
  REFERENCE_TIME SegmentStart() const { return segmentStart; }
  REFERENCE_TIME SegmentStop() const { return segmentStop; }
  double SegmentRate() const { return segmentRate; }

 protected:
  // The side of a connection this pin is on in one attempt. The connecting side (Connect)
  // hands the type to the other pin's ReceiveConnection and, when its own FinishConnection
  // fails after that pin accepted, tells that pin to Disconnect; it tears down while it
  // still holds the peer, as Disconnect does, and lets the peer go after. The receiving
  // side (ReceiveConnection) calls nothing on the connector, which is still inside its
  // own attempt and undoes its own side; it lets the connector go before it tears down,
  // so its TearDownConnection runs without a peer on every failure path.
  enum class ConnectionRole { kConnecting, kReceiving };

  // The internal steps of Connect, run under the filter lock.
  HRESULT NegotiateType(IPin* receivePin, const AM_MEDIA_TYPE* type)
      REQUIRES(ownerFilter->FilterLock());
  HRESULT TryTypeList(IPin* receivePin, const AM_MEDIA_TYPE* pattern, IEnumMediaTypes* types)
      REQUIRES(ownerFilter->FilterLock());
  // One connection attempt with `other` over `type`, for either side (`role`):
  // ValidatePeer, CheckProposedType, the peer stored, AdoptType, the other pin's
  // ReceiveConnection (connecting side only), FinishConnection. A failure tears down and
  // leaves the pin unconnected; a success leaves it connected and returns the last
  // step's success code.
  HRESULT AttemptConnection(IPin* other, const AM_MEDIA_TYPE* type, ConnectionRole role)
      REQUIRES(ownerFilter->FilterLock());
  // True when the owning filter is stopped; the caller holds the filter lock, so the
  // state cannot change before it acts on the answer.
  bool FilterStopped() const REQUIRES(ownerFilter->FilterLock());
  // Replaces the peer (null: none) under `peerLock`, releasing the previous one after it.
  void SetPeer(IPin* newPeer) EXCLUDES(peerLock);

  WideString name;
  FilterBase* const ownerFilter;
  mutable CritLock peerLock ACQUIRED_AFTER(ownerFilter->FilterLock());
  // While connected; a filter released while its pin is still connected gives the peer
  // its reference back with this member.
  ComPtr<IPin> peer GUARDED_BY(peerLock);
  PIN_DIRECTION direction;
  IQualityControl* qualitySink GUARDED_BY(peerLock);
  LONG typeVersion;
  MediaTypeValue currentType GUARDED_BY(peerLock);
  REFERENCE_TIME segmentStart;
  REFERENCE_TIME segmentStop;
  double segmentRate;

 private:
  PinBase(const PinBase&) = delete;
  PinBase& operator=(const PinBase&) = delete;
};

}  // namespace streampull
