// Base class of every filter: IBaseFilter (with IMediaFilter and IPersist), IAMovieSetup,
// the filter state machine driven across the connected pins, the reference clock, graph
// membership, the filter's name and pin lookup by name.
//
// Ownership and lifetime: a FilterBase is a ComObjectBase; it lives while its reference
// count (or, when aggregated, its outer object) keeps it alive. Every reference taken on
// one of its pins is a reference on the filter. The filter owns its `name` copy and one
// reference on `clock`; it holds no reference on `graph` or `eventSink` (the graph owns
// the filter, not the other way round). The filter owns its lock, `lock`, by value: it
// is built before and destroyed after every member of a derived filter (the pins among
// them), which take it through FilterLock().
//
// Locking: two locks, taken in this order.
//   `lock` (the filter lock, re-entrant) serialises state changes and connection: Stop,
//   Pause, Run and the pins' Connect, ReceiveConnection and Disconnect hold it, and a
//   connection holds it while it calls the peer pin, which may read from the filter's
//   source from there; so it can be held for as long as stream I/O takes. It guards no
//   field a query reads. The lock is re-entrant: Run calls Pause, and the pins' state
//   hooks may take it again. Derived filters and the pins reach it only through
//   FilterLock(), whose RETURN_CAPABILITY lets the analysis see that the pins' lock notes
//   name this same lock.
//   `infoLock` is a leaf taken after `lock`: nothing is waited for under it and nothing is
//   called under it but the AddRef of a clock or graph handed out. It guards `state`,
//   `clock`, `startTime`, `graph`, `eventSink` and `name` (GUARDED_BY below; clang checks
//   it). Stop, Pause and Run write the state and the start time under it while they hold
//   `lock`; SetSyncSource and JoinFilterGraph take only `infoLock`, and release what they
//   replace (the old clock, the old name) after leaving it, asking the graph for its sink
//   before taking it.
// Queries never take the filter lock, so none waits behind a connection or stream I/O,
// from whatever thread (a stream's own Read on the engine's worker included): GetState,
// GetSyncSource, QueryFilterInfo and CurrentStreamTime take only `infoLock`; GetClassID,
// EnumPins (and its enumerator), FindPin and QueryVendorInfo take none, because the pin
// set and the pins' names never change after construction: CountPins and PinAt must
// answer without any lock. The pins' queries follow the same rule (PinBase).
// Still under the filter lock: Stop, Pause, Run, Connect, ReceiveConnection and
// Disconnect. They change the filter's state or its connections, which is the graph
// manager's business: a stream being read has no reason to make them, and one that did
// from inside a read made under a connection would wait for that connection.
// `classId` never changes; `pinVersion` is changed only by a concrete filter whose pin set
// changes (none in this system) and read without the lock by the enumerators.
#pragma once

#include <objbase.h>
#include <strmif.h>
#include <windows.h>

#include "foundation/com_object_base.h"
#include "foundation/com_ptr.h"
#include "foundation/crit_lock.h"
#include "foundation/wide_string.h"
#include "registration/registration_action.h"

namespace streampull {

class PinBase;
struct FilterSetupInfo;

class FilterBase : public ComObjectBase, public IBaseFilter, public IAMovieSetup {
 public:
  // `outer` may be null (the filter is then its own outer unknown). The class identifier
  // is copied. Construction cannot fail.
  FilterBase(IUnknown* outer, REFCLSID classId);

  DECLARE_DELEGATING_IUNKNOWN()

  // Virtual operations, in slot order after those of ComObjectBase.
  HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID iid, void** object) override;
  ~FilterBase() override;
  // Time since the start time of the last Run, read from the clock.
  virtual HRESULT CurrentStreamTime(REFERENCE_TIME* time);
  // Version of the set of pins; enumerators resynchronise when it changes.
  virtual LONG PinSetVersion();
  // The pin set. Both answer without taking any lock (FindPin and the pin enumerator call
  // them from any thread, while a connection may hold the filter lock).
  virtual LONG CountPins() = 0;
  // The pin at `index` without a reference added, or null when out of range.
  virtual PinBase* PinAt(LONG index) = 0;
  // The filter's registration record for IAMovieSetup, or null (the base has none).
  virtual const FilterSetupInfo* SetupRecord();

  // IPersist
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* classIdOut) override;
  // IMediaFilter
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Pause() override;
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
  HRESULT STDMETHODCALLTYPE GetState(DWORD timeoutMs, FILTER_STATE* stateOut) override;
  HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* newClock) override;
  HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clockOut) override;
  // IBaseFilter
  HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** pins) override;
  HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;
  HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override;
  HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* newGraph, LPCWSTR newName) override;
  HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* vendorInfo) override;
  // IAMovieSetup
  HRESULT STDMETHODCALLTYPE Register() override;
  HRESULT STDMETHODCALLTYPE Unregister() override;

  // Read-only views for the pins, the enumerators and tests; each reads under the leaf lock
  // that guards its field, so callers may hold the filter lock or not. The clock, the graph
  // and its event sink come with a reference of the caller's own, taken under the lock:
  // SetSyncSource may release the filter's clock, and JoinFilterGraph forget the graph,
  // at any time after the lock is left. (The filter itself keeps no reference on the
  // graph or the sink.)
  FILTER_STATE State() const;
  ComPtr<IReferenceClock> Clock() const;
  REFERENCE_TIME StartTime() const;
  ComPtr<IFilterGraph> Graph() const;
  ComPtr<IMediaEventSink> EventSink() const;
  // The name as stored, for tests: it stays valid only until the next JoinFilterGraph, so
  // a caller reads it while no other thread can join or leave a graph.
  const WCHAR* Name() const NO_THREAD_SAFETY_ANALYSIS { return name.Get(); }
  // The filter lock, which serialises the filter's state changes with its pins'
  // connections; derived filters and the pins take it only through this accessor.
  CritLock* FilterLock() const RETURN_CAPABILITY(lock) { return &lock; }

 protected:
  // Writes the state under `infoLock`; the caller holds `lock`.
  void SetState(FILTER_STATE newState) EXCLUDES(infoLock);

 private:
  // Owned here and reached from outside the base only through FilterLock().
  mutable CritLock lock;

 protected:
  mutable CritLock infoLock ACQUIRED_AFTER(lock);
  FILTER_STATE state GUARDED_BY(infoLock);
  ComPtr<IReferenceClock> clock GUARDED_BY(infoLock);
  REFERENCE_TIME startTime GUARDED_BY(infoLock);
  CLSID classId;
  WideString name GUARDED_BY(infoLock);
  IFilterGraph* graph GUARDED_BY(infoLock);
  IMediaEventSink* eventSink GUARDED_BY(infoLock);
  LONG pinVersion;

 private:
  // Shared by Register and Unregister: hands the setup record to the first-version
  // filter mapper. S_FALSE without a record; otherwise the mapper's result, with
  // "entry not found" counted as success.
  HRESULT UpdateMapperEntry(RegistrationAction action);

  FilterBase(const FilterBase&) = delete;
  FilterBase& operator=(const FilterBase&) = delete;
};

}  // namespace streampull
