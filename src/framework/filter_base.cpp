#include "framework/filter_base.h"

#include <uuids.h>
#include <vfwmsgs.h>

#include <new>
#include <utility>

#include "foundation/auto_lock.h"
#include "foundation/status_codes.h"
#include "framework/pin_base.h"
#include "framework/pin_enumerator.h"
#include "registration/filter_setup_info.h"
#include "registration/mapper_registration.h"
#include "registration/mapper_session.h"

namespace streampull {

FilterBase::FilterBase(IUnknown* outer, REFCLSID filterClassId)
    : ComObjectBase(outer),
      lock(),
      infoLock(),
      state(State_Stopped),
      clock(),
      startTime(0),
      classId(filterClassId),
      name(),
      graph(nullptr),
      eventSink(nullptr),
      pinVersion(1) {}

// The name, the reference on the clock and the lock go with their members.
FilterBase::~FilterBase() = default;

HRESULT STDMETHODCALLTYPE FilterBase::InnerQueryInterface(REFIID iid, void** object) {
  if (IsEqualIID(iid, IID_IBaseFilter) || IsEqualIID(iid, IID_IMediaFilter) ||
      IsEqualIID(iid, IID_IPersist)) {
    return HandOutInterface(static_cast<IBaseFilter*>(this), object);
  }
  if (IsEqualIID(iid, IID_IAMovieSetup)) {
    return HandOutInterface(static_cast<IAMovieSetup*>(this), object);
  }
  return ComObjectBase::InnerQueryInterface(iid, object);
}

HRESULT FilterBase::CurrentStreamTime(REFERENCE_TIME* time) {
  if (time == nullptr) return E_POINTER;
  // The clock is asked outside the lock but with a reference of this call's own:
  // SetSyncSource on another thread may drop the filter's reference meanwhile.
  ComPtr<IReferenceClock> current;
  REFERENCE_TIME start = 0;
  {
    AutoLock guard(&infoLock);
    current = clock;
    start = startTime;
  }
  if (!current) return VFW_E_NO_CLOCK;
  HRESULT hr = current->GetTime(time);
  if (FAILED(hr)) return hr;
  *time -= start;
  return S_OK;
}

LONG FilterBase::PinSetVersion() { return pinVersion; }

FILTER_STATE FilterBase::State() const {
  AutoLock guard(&infoLock);
  return state;
}

void FilterBase::SetState(FILTER_STATE newState) {
  AutoLock guard(&infoLock);
  state = newState;
}

ComPtr<IReferenceClock> FilterBase::Clock() const {
  AutoLock guard(&infoLock);
  return clock;
}

REFERENCE_TIME FilterBase::StartTime() const {
  AutoLock guard(&infoLock);
  return startTime;
}

ComPtr<IFilterGraph> FilterBase::Graph() const {
  AutoLock guard(&infoLock);
  return ComPtr<IFilterGraph>(graph);
}

ComPtr<IMediaEventSink> FilterBase::EventSink() const {
  AutoLock guard(&infoLock);
  return ComPtr<IMediaEventSink>(eventSink);
}

const FilterSetupInfo* FilterBase::SetupRecord() { return nullptr; }

HRESULT STDMETHODCALLTYPE FilterBase::GetClassID(CLSID* classIdOut) {
  if (classIdOut == nullptr) return E_POINTER;
  *classIdOut = classId;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterBase::Stop() {
  AutoLock guard(&lock);
  HRESULT result = S_OK;
  if (State() != State_Stopped) {
    // Every connected pin is stopped, even after one of them failed.
    const LONG count = CountPins();
    for (LONG i = 0; i < count; ++i) {
      PinBase* pin = PinAt(i);
      if (pin == nullptr || !pin->IsConnected()) continue;
      HRESULT hr = pin->EnterStopped();
      if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
  }
  SetState(State_Stopped);
  return result;
}

HRESULT STDMETHODCALLTYPE FilterBase::Pause() {
  AutoLock guard(&lock);
  if (State() == State_Stopped) {
    const LONG count = CountPins();
    for (LONG i = 0; i < count; ++i) {
      PinBase* pin = PinAt(i);
      if (pin == nullptr || !pin->IsConnected()) continue;
      HRESULT hr = pin->EnterActive();
      if (FAILED(hr)) return hr;
    }
  }
  SetState(State_Paused);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterBase::Run(REFERENCE_TIME start) {
  AutoLock guard(&lock);
  {
    AutoLock info(&infoLock);
    startTime = start;
  }
  if (State() == State_Stopped) {
    // Through the interface, so that a derived filter's Pause is the one used.
    HRESULT hr = static_cast<IBaseFilter*>(this)->Pause();
    if (FAILED(hr)) return hr;
  }
  if (State() != State_Running) {
    const LONG count = CountPins();
    for (LONG i = 0; i < count; ++i) {
      PinBase* pin = PinAt(i);
      if (pin == nullptr || !pin->IsConnected()) continue;
      HRESULT hr = pin->EnterRunning(start);
      if (FAILED(hr)) return hr;
    }
  }
  SetState(State_Running);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterBase::GetState(DWORD /*timeoutMs*/, FILTER_STATE* stateOut) {
  if (stateOut == nullptr) return E_POINTER;
  // Under the leaf lock only: Stop, Pause and Run write the state on other threads, and
  // a query never waits for the filter lock, which a connection holds across stream I/O.
  AutoLock guard(&infoLock);
  *stateOut = state;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterBase::SetSyncSource(IReferenceClock* newClock) {
  // The new reference is taken before the old one goes, so setting the clock already held
  // never frees it; the old one is released after the leaf lock is left, because its last
  // Release is foreign code.
  ComPtr<IReferenceClock> replaced(newClock);
  {
    AutoLock guard(&infoLock);
    std::swap(clock, replaced);
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterBase::GetSyncSource(IReferenceClock** clockOut) {
  if (clockOut == nullptr) return E_POINTER;
  // Under the leaf lock only, so a stream may ask from inside a read while a connection
  // holds the filter lock.
  AutoLock guard(&infoLock);
  return clock.CopyTo(clockOut);
}

HRESULT STDMETHODCALLTYPE FilterBase::EnumPins(IEnumPins** pins) {
  if (pins == nullptr) return E_POINTER;
  PinEnumerator* enumerator = new (std::nothrow) PinEnumerator(this);
  *pins = enumerator;
  return enumerator != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE FilterBase::FindPin(LPCWSTR id, IPin** pin) {
  if (pin == nullptr) return E_POINTER;
  if (id == nullptr) {
    *pin = nullptr;
    return E_POINTER;
  }
  // No lock: the pins and their names are fixed from construction on (CountPins and
  // PinAt answer without any lock), so the lookup never waits for a connection.
  const LONG count = CountPins();
  for (LONG i = 0; i < count; ++i) {
    PinBase* candidate = PinAt(i);
    if (candidate != nullptr && WideCompare(candidate->Id(), id) == 0) {
      return HandOutInterface(static_cast<IPin*>(candidate), reinterpret_cast<void**>(pin));
    }
  }
  *pin = nullptr;
  return VFW_E_NOT_FOUND;
}

HRESULT STDMETHODCALLTYPE FilterBase::QueryFilterInfo(FILTER_INFO* info) {
  if (info == nullptr) return E_POINTER;
  // Under the leaf lock: JoinFilterGraph frees and replaces the name, and the graph and
  // the name are reported as one pair; the filter lock is never waited for.
  AutoLock guard(&infoLock);
  WideCopyBounded(info->achName, name.Get() != nullptr ? name.Get() : OLESTR(""), MAX_FILTER_NAME);
  info->pGraph = graph;
  if (graph != nullptr) graph->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterBase::JoinFilterGraph(IFilterGraph* newGraph, LPCWSTR newName) {
  // The graph is asked for its sink and the name copied before any lock: the graph is
  // foreign code, and the leaf lock is never held across a call out.
  // The graph owns the filter: no reference is kept on it or on its event sink.
  IMediaEventSink* newSink = nullptr;
  if (newGraph != nullptr) {
    IMediaEventSink* sink = nullptr;
    if (SUCCEEDED(newGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink))) &&
        sink != nullptr) {
      newSink = sink;
      sink->Release();
    }
  }
  // A name that cannot be copied leaves the filter unnamed, never with the old name.
  WideString newNameCopy;
  newNameCopy.Assign(newName);
  {
    AutoLock info(&infoLock);
    graph = newGraph;
    eventSink = newSink;
    std::swap(name, newNameCopy);
  }
  // The old name is freed here, outside the lock.
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterBase::QueryVendorInfo(LPWSTR* /*vendorInfo*/) { return E_NOTIMPL; }

HRESULT FilterBase::UpdateMapperEntry(RegistrationAction action) {
  const FilterSetupInfo* record = SetupRecord();
  if (record == nullptr) return S_FALSE;

  const HRESULT status = WithFilterMapper(MapperChoice::kFirstVersionOnly,
                                          [record, action](IFilterMapper2*, IFilterMapper* mapper) {
                                            return RegisterWithFilterMapper(record, mapper, action);
                                          });
  return MapperResult(status);
}

// Both directions report what the mapper answered, so a caller learns when the entry
// could not be written.
HRESULT STDMETHODCALLTYPE FilterBase::Register() {
  return UpdateMapperEntry(RegistrationAction::kRegister);
}

HRESULT STDMETHODCALLTYPE FilterBase::Unregister() {
  return UpdateMapperEntry(RegistrationAction::kUnregister);
}

}  // namespace streampull
