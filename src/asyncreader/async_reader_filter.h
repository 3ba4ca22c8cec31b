// AsyncReaderFilter: base of a source filter that offers a random-access ByteSource to a
// downstream parser in pull mode. It owns one AsyncIoEngine over the
// derived filter's ByteSource, the one AsyncOutputPin and the declared media type that the
// pin proposes and accepts. A derived filter adds where the bytes come from, its class
// identifier, its own interfaces and when the declared type is set.
//
// Ownership and lifetime: the filter owns `typeLock`, `engine`, `outputPin` and
// `declaredType` by value; members are built in that order and destroyed in reverse, all
// after the filter lock, which FilterBase owns, is built and before it goes. The ByteSource
// is owned by the derived filter; the engine keeps only its address and reads from it until the
// engine's destructor has flushed and ended the worker thread. A derived filter must therefore keep
// its ByteSource alive until this base is destroyed: a member of the derived class would go first,
// while a read might still run on it, so the source belongs in a base class placed before this one
// (as StreamPullFilter does) or outside the filter. The filter lives as long as any reference on it
// or on its pin (ComObjectBase).
//
// Locking: the filter lock is FilterBase's (FilterLock()), which the pin uses too;
// connection holds it while it calls the peer pin, and the peer may read through the
// engine from there.
// `typeLock` guards `declaredType` (and what a derived filter loads along with it): the
// derived filter writes under it, CheckProposedType and ProposedTypeAt read under it. It is
// a leaf: nothing is waited for while it is held, so a stream that calls the filter back
// from inside a read can always take it.
//
// Lock order of the reader filter, outermost first; a thread that holds one of these may
// wait only for those after it:
//   1. the filter lock (FilterLock(): state changes and connection, across calls to the peer);
//   2. the byte source's request lock (held across the calls into the stream);
//   3. `typeLock` (the loaded type, name and stream swapped together);
//   4. the leaves: the byte source's stream pointer lock, the engine's list lock, the
//      filter's `infoLock` and the pin's `peerLock` (each taken alone, no call out under
//      them but the AddRef of what they hand out).
// So no path waits for the byte source or the engine while it holds `typeLock` or a leaf,
// and a stream calling back into the filter from inside its own calls (under 2) may use
// everything that takes only 3 and 4, which is every query: GetState, QueryFilterInfo,
// GetSyncSource, GetClassID, FindPin, EnumPins; on the pin ConnectedTo,
// ConnectionMediaType, QueryPinInfo, QueryDirection, QueryId, QueryAccept and
// EnumMediaTypes; QueryInterface; LoadStream and GetLoadedName; and Length, BeginFlush
// and EndFlush (the engine's, see AsyncIoEngine for a flush made from inside a read).
// Only Stop, Pause, Run, Connect, ReceiveConnection and Disconnect take the filter lock
// (1). They change the state or the connections, the graph manager's business, never a
// question a stream needs answered to read; and a connection can hold that lock while its
// peer waits for a read, so a stream that made one of them from inside that read would
// wait for itself. The filter never calls the engine while holding `typeLock`. The
// analysis checks the order of the filter lock and `typeLock` (ACQUIRED_AFTER below); the
// byte source's own locks declare theirs.
#pragma once

#include <objbase.h>
#include <strmif.h>
#include <windows.h>

#include "asyncreader/async_output_pin.h"
#include "foundation/crit_lock.h"
#include "foundation/media_type_value.h"
#include "framework/filter_base.h"
#include "reading/async_io_engine.h"
#include "reading/byte_source.h"

namespace streampull {

class AsyncReaderFilter : public FilterBase {
 public:
  // `outer` may be null. `source` is the derived filter's byte source; only its address is
  // kept and it is not called before construction ends. `classId` is copied. `*status`
  // receives E_OUTOFMEMORY when the output pin's name could not be copied (the filter is
  // then unusable and its creator discards it) and is not written otherwise; `status` may
  // be null.
  AsyncReaderFilter(IUnknown* outer, ByteSource* source, const CLSID* classId, HRESULT* status);
  ~AsyncReaderFilter() override;

  // A release made by the engine's worker from inside a read (the stream dropping the
  // filter) is handed to the engine, which makes it once the read is done: the last one
  // would otherwise destroy the engine under its own worker.
  ULONG STDMETHODCALLTYPE InnerRelease() override;

  // Always 1: the output pin exists from construction on.
  LONG CountPins() override;
  // Index 0: the output pin (no reference added); anything else: null.
  PinBase* PinAt(LONG index) override;
  // Connects the output pin with the pin base's procedure; IPin::Connect on the output pin
  // lands here, so a derived filter can change how its pin connects.
  virtual HRESULT ConnectOutputPin(IPin* receivePin, const AM_MEDIA_TYPE* type);

  // The declared type, for the output pin, which reads it under TypeLock().
  const MediaTypeValue& DeclaredType() const REQUIRES(typeLock) { return declaredType; }
  // The lock of the declared type.
  CritLock* TypeLock() RETURN_CAPABILITY(typeLock) { return &typeLock; }

 protected:
  CritLock typeLock ACQUIRED_AFTER(FilterLock());
  AsyncIoEngine engine;
  AsyncOutputPin outputPin;
  MediaTypeValue declaredType GUARDED_BY(typeLock);

 private:
  AsyncReaderFilter(const AsyncReaderFilter&) = delete;
  AsyncReaderFilter& operator=(const AsyncReaderFilter&) = delete;
};

}  // namespace streampull
