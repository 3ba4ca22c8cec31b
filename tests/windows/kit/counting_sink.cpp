/*
 * A minimal renderer for the test kit: one input pin that accepts any media type, uses the
 * upstream pin's allocator and only counts samples and bytes under the filter's critical section.
 * A flush resets the counts. EndOfStream sets a manual-reset event and, once the filter runs,
 * sends EC_COMPLETE to the graph's IMediaEventSink a single time per run. The pin's AddRef and
 * Release are the filter's, and each pin enumerator holds a filter reference, so the pin lives as
 * long as anything using it. Calls out to the graph, and Releases of replaced objects, are made
 * after the lock is left.
 */
#include "counting_sink.h"

#include <new>

namespace graphcheck {

namespace {

const wchar_t kPinName[] = L"In";

// Copies `text` into task memory, as IPin::QueryId hands it out.
HRESULT TaskCopy(const wchar_t* text, LPWSTR* out) {
  // Counts the terminator too: "In" takes 3 wide characters, which is 6 bytes.
  const size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (*out == nullptr) return E_OUTOFMEMORY;
  memcpy(*out, text, bytes);
  return S_OK;
}

// Leaves the type with no format block and no pUnk, so freeing it twice does nothing; the block is
// freed only when cbFormat says one was allocated.
void FreeMediaTypeContents(AM_MEDIA_TYPE* type) {
  if (type->cbFormat != 0) CoTaskMemFree(type->pbFormat);
  type->cbFormat = 0;
  type->pbFormat = nullptr;
  if (type->pUnk != nullptr) type->pUnk->Release();
  type->pUnk = nullptr;
}

// Deep copy: the format block is duplicated in task memory and pUnk gains a reference, so the copy
// is freed on its own with FreeMediaTypeContents.
HRESULT CopyMediaType(const AM_MEDIA_TYPE& from, AM_MEDIA_TYPE* to) {
  *to = from;
  to->pbFormat = nullptr;
  if (from.cbFormat != 0) {
    to->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(from.cbFormat));
    // On failure the copy owns nothing: cbFormat and pUnk are cleared, so a later
    // FreeMediaTypeContents neither frees the source's block nor releases a pUnk that got no
    // reference.
    if (to->pbFormat == nullptr) {
      to->cbFormat = 0;
      to->pUnk = nullptr;
      return E_OUTOFMEMORY;
    }
    memcpy(to->pbFormat, from.pbFormat, from.cbFormat);
  }
  if (to->pUnk != nullptr) to->pUnk->AddRef();
  return S_OK;
}

// The IUnknown of the sink's enumerators: one interface `I` (asked for by `served`), a
// count of its own, deleted by its last Release.
template <class I>
class EnumeratorUnknown : public I {
 public:
  // `served` is kept as a reference to the IID passed in, so that IID must outlive the object;
  // both enumerators pass a global IID constant.
  explicit EnumeratorUnknown(REFIID served) : served(served) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, served)) {
      *object = static_cast<I*>(this);
      this->AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~EnumeratorUnknown() = default;

 private:
  REFIID served;
  // Starts at 1 for the creator's pointer; the last Release deletes the enumerator.
  std::atomic<ULONG> references{1};
};

// Enumerates the sink's one pin.
class PinEnumerator final : public EnumeratorUnknown<IEnumPins> {
 public:
  PinEnumerator(IBaseFilter* filter, IPin* pin, ULONG position)
      : EnumeratorUnknown(IID_IEnumPins), filter(filter), pin(pin), position(position) {
    // Holding the filter keeps the pin alive, since the pin's references are the filter's.
    filter->AddRef();
  }
  HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin** pins, ULONG* fetched) override {
    // `fetched` may be null only for a request of one pin.
    if (pins == nullptr || (count > 1 && fetched == nullptr)) return E_POINTER;
    ULONG given = 0;
    // `position` is 0 before the single pin and 1 after it. Next(2) at the start gives one pin,
    // *fetched 1 and S_FALSE; any Next after that gives no pin.
    if (count > 0 && position == 0) {
      pins[0] = pin;
      pin->AddRef();
      position = 1;
      given = 1;
    }
    if (fetched != nullptr) *fetched = given;
    return given == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    if (count == 0) return S_OK;
    // Only a skip of exactly one from the start answers S_OK; a larger skip still moves past the
    // pin but answers S_FALSE.
    const bool skipped = position == 0 && count == 1;
    position = 1;
    return skipped ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    position = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumPins** copy) override {
    if (copy == nullptr) return E_POINTER;
    *copy = new (std::nothrow) PinEnumerator(filter, pin, position);
    return *copy != nullptr ? S_OK : E_OUTOFMEMORY;
  }

 private:
  ~PinEnumerator() override { filter->Release(); }

  IBaseFilter* filter;  // held: the pin's references are the filter's
  IPin* pin;
  ULONG position;
};

// The input pin proposes no media type of its own: the upstream pin offers its types.
class NoMediaTypes final : public EnumeratorUnknown<IEnumMediaTypes> {
 public:
  NoMediaTypes() : EnumeratorUnknown(IID_IEnumMediaTypes) {}
  HRESULT STDMETHODCALLTYPE Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override {
    if (types == nullptr || (count > 1 && fetched == nullptr)) return E_POINTER;
    if (fetched != nullptr) *fetched = 0;
    // Any request for one type or more comes back short.
    return count == 0 ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override { return count == 0 ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE Reset() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** copy) override {
    if (copy == nullptr) return E_POINTER;
    *copy = new (std::nothrow) NoMediaTypes;
    return *copy != nullptr ? S_OK : E_OUTOFMEMORY;
  }

 private:
  ~NoMediaTypes() override = default;
};

// Holds a critical section for a block.
class Hold {
 public:
  explicit Hold(CRITICAL_SECTION* section) : section(section) { EnterCriticalSection(section); }
  ~Hold() { LeaveCriticalSection(section); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  CRITICAL_SECTION* section;
};

}  // namespace

// The sink's input pin: IPin and IMemInputPin, references delegated to the filter. The
// connection (peer, media type, allocator) is guarded by the filter's lock.
class CountingSink::Pin final : public IPin, public IMemInputPin {
 public:
  // Zeroed, so DropConnection on a pin that was never connected frees nothing.
  explicit Pin(CountingSink* sink) : sink(sink) { connectionType = AM_MEDIA_TYPE(); }
  ~Pin() { DropConnection(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPin)) {
      *object = static_cast<IPin*>(this);
    } else if (IsEqualIID(iid, IID_IMemInputPin)) {
      *object = static_cast<IMemInputPin*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  // The pin has no count of its own, so a pin pointer handed out keeps the whole sink alive.
  ULONG STDMETHODCALLTYPE AddRef() override { return sink->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return sink->Release(); }

  // IPin. An input pin is connected to, it does not connect.
  HRESULT STDMETHODCALLTYPE Connect(IPin*, const AM_MEDIA_TYPE*) override {
    return VFW_E_INVALID_DIRECTION;
  }
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override {
    if (connector == nullptr || type == nullptr) return E_POINTER;
    Hold hold(&sink->lock);
    // Checked under the lock, in this order: a second connection, a connection while not stopped,
    // and a connector that is not an output pin are all refused before anything is copied.
    if (peer != nullptr) return VFW_E_ALREADY_CONNECTED;
    if (sink->state != State_Stopped) return VFW_E_NOT_STOPPED;
    PIN_DIRECTION direction = PINDIR_INPUT;
    if (FAILED(connector->QueryDirection(&direction)) || direction != PINDIR_OUTPUT) {
      return VFW_E_INVALID_DIRECTION;
    }
    // The type is copied before `peer` is set, so a failed copy leaves the pin unconnected.
    const HRESULT copied = CopyMediaType(*type, &connectionType);
    if (FAILED(copied)) return copied;
    peer = connector;
    peer->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Disconnect() override {
    Hold hold(&sink->lock);
    // A disconnect while paused or running is refused even when there is no peer; S_FALSE means
    // the pin was already disconnected.
    if (sink->state != State_Stopped) return VFW_E_NOT_STOPPED;
    if (peer == nullptr) return S_FALSE;
    DropConnection();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** other) override {
    if (other == nullptr) return E_POINTER;
    Hold hold(&sink->lock);
    *other = peer;
    if (peer == nullptr) return VFW_E_NOT_CONNECTED;
    peer->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) override {
    if (type == nullptr) return E_POINTER;
    Hold hold(&sink->lock);
    if (peer == nullptr) {
      *type = AM_MEDIA_TYPE();
      return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(connectionType, type);
  }
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override {
    if (info == nullptr) return E_POINTER;
    // The filter reference goes to the caller, who must release it.
    info->pFilter = static_cast<IBaseFilter*>(sink);
    info->pFilter->AddRef();
    info->dir = PINDIR_INPUT;
    wcsncpy(info->achName, kPinName, MAX_PIN_NAME);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override {
    if (direction == nullptr) return E_POINTER;
    *direction = PINDIR_INPUT;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override {
    if (id == nullptr) return E_POINTER;
    return TaskCopy(kPinName, id);
  }
  // Any type: the sink only counts bytes.
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** types) override {
    if (types == nullptr) return E_POINTER;
    *types = new (std::nothrow) NoMediaTypes;
    return *types != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override {
    return E_NOTIMPL;  // the stream ends here
  }
  HRESULT STDMETHODCALLTYPE EndOfStream() override {
    IFilterGraph* notify = nullptr;
    {
      Hold hold(&sink->lock);
      // An end of stream during a flush is dropped, so it cannot mark the new stream as ended.
      if (flushing) return S_FALSE;
      sink->ended = true;
      SetEvent(sink->endOfStream);
      // The EC_COMPLETE decision is made under the lock, but the event is sent after the lock is
      // left, so the graph's Notify never runs while the sink's lock is held.
      notify = sink->TakeCompleteNotice();
    }
    sink->SendComplete(notify);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE BeginFlush() override {
    Hold hold(&sink->lock);
    flushing = true;
    // A flush starts the stream over: the end marker, the event, the once-per-run EC_COMPLETE flag
    // and the counts are cleared, and `flushes` counts the flushes.
    sink->ended = false;
    sink->completeSent = false;
    ResetEvent(sink->endOfStream);
    sink->flushes += 1;
    sink->samples = 0;
    sink->bytes = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EndFlush() override {
    Hold hold(&sink->lock);
    flushing = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override {
    return S_OK;
  }

  // IMemInputPin: the upstream pin brings its own allocator.
  HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocator) override {
    if (allocator == nullptr) return E_POINTER;
    *allocator = nullptr;
    return VFW_E_NO_ALLOCATOR;
  }
  HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* given, BOOL) override {
    if (given == nullptr) return E_POINTER;
    // The new allocator gets its reference before the lock is taken, and the old one is released
    // after the lock is left, so no Release runs under the lock.
    given->AddRef();
    IMemAllocator* old = nullptr;
    {
      Hold hold(&sink->lock);
      old = allocator;
      allocator = given;
    }
    if (old != nullptr) old->Release();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override {
    if (sample == nullptr) return E_POINTER;
    // Read before the lock is taken; only the counters need the lock.
    const long length = sample->GetActualDataLength();
    // Counted under the lock, so that a flush's reset is never undone by a sample that
    // came before it.
    Hold hold(&sink->lock);
    // A sample while stopped is an error; a sample during a flush is discarded with S_FALSE and
    // not counted.
    if (sink->state == State_Stopped) return VFW_E_WRONG_STATE;
    if (flushing) return S_FALSE;
    sink->samples += 1;
    sink->bytes += length;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, long count,
                                            long* processed) override {
    if (samples == nullptr || processed == nullptr) return E_POINTER;
    *processed = 0;
    HRESULT status = S_OK;
    // Stops at the first sample that is not accepted: with three samples and a flush after the
    // first, *processed is 1 and S_FALSE comes back.
    while (*processed < count && status == S_OK) {
      status = Receive(samples[*processed]);
      if (status == S_OK) ++*processed;
    }
    return status;
  }
  HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override { return S_FALSE; }

  GUID Subtype() {
    Hold hold(&sink->lock);
    // GUID_NULL while unconnected.
    return peer != nullptr ? connectionType.subtype : GUID_NULL;
  }

 private:
  // Under the filter's lock, or from the destructor.
  void DropConnection() {
    // Releases the peer and the allocator and empties the media type. The destructor also runs
    // this, and there the lock is not taken.
    if (peer != nullptr) peer->Release();
    peer = nullptr;
    if (allocator != nullptr) allocator->Release();
    allocator = nullptr;
    FreeMediaTypeContents(&connectionType);
    connectionType = AM_MEDIA_TYPE();
  }

  CountingSink* sink;
  IPin* peer = nullptr;                // held while connected
  IMemAllocator* allocator = nullptr;  // held, as NotifyAllocator gave it
  AM_MEDIA_TYPE connectionType;
  bool flushing = false;
};

CountingSink* CountingSink::Create() {
  CountingSink* sink = new (std::nothrow) CountingSink;
  if (sink == nullptr) return nullptr;
  sink->pin = new (std::nothrow) Pin(sink);
  // Manual reset: the event stays signaled after EndOfStream until a flush, or a Pause or Run from
  // the stopped state, resets it.
  sink->endOfStream = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (sink->pin == nullptr || sink->endOfStream == nullptr) {
    // The partly built sink is released here; the destructor handles a null pin and a null event.
    sink->Release();
    return nullptr;
  }
  return sink;
}

CountingSink::CountingSink() { InitializeCriticalSection(&lock); }

CountingSink::~CountingSink() {
  // The pin is deleted directly, because its references were the sink's and that count has reached
  // zero.
  delete pin;
  if (clock != nullptr) clock->Release();
  if (endOfStream != nullptr) CloseHandle(endOfStream);
  DeleteCriticalSection(&lock);
}

GUID CountingSink::ConnectedSubtype() { return pin->Subtype(); }

IPin* CountingSink::InputPin() { return pin; }

HRESULT CountingSink::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPersist) ||
      IsEqualIID(iid, IID_IMediaFilter) || IsEqualIID(iid, IID_IBaseFilter)) {
    *object = static_cast<IBaseFilter*>(this);
  } else if (IsEqualIID(iid, IID_IAMFilterMiscFlags)) {
    *object = static_cast<IAMFilterMiscFlags*>(this);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG CountingSink::AddRef() { return ++references; }

ULONG CountingSink::Release() {
  const LONG left = --references;
  if (left == 0) delete this;
  return left;
}

// No class of its own: the sink is made by graph_check, never by COM.
HRESULT CountingSink::GetClassID(CLSID* classId) {
  if (classId == nullptr) return E_POINTER;
  *classId = GUID_NULL;
  return S_OK;
}

HRESULT CountingSink::Stop() {
  Hold hold(&lock);
  state = State_Stopped;
  // Stopping keeps `ended` but allows a new EC_COMPLETE, which then needs Run again.
  completeSent = false;
  return S_OK;
}

HRESULT CountingSink::Pause() {
  Hold hold(&lock);
  // Only leaving the stopped state starts a new stream; Pause from running keeps an end of stream
  // already seen.
  if (state == State_Stopped) {
    ended = false;
    completeSent = false;
    ResetEvent(endOfStream);
  }
  state = State_Paused;
  return S_OK;
}

HRESULT CountingSink::Run(REFERENCE_TIME) {
  IFilterGraph* notify = nullptr;
  {
    Hold hold(&lock);
    if (state == State_Stopped) {
      ended = false;
      completeSent = false;
      ResetEvent(endOfStream);
    }
    state = State_Running;
    // An end of stream that arrived while paused is reported now that the filter runs.
    notify = TakeCompleteNotice();
  }
  SendComplete(notify);
  return S_OK;
}

HRESULT CountingSink::GetState(DWORD, FILTER_STATE* current) {
  if (current == nullptr) return E_POINTER;
  Hold hold(&lock);
  *current = state;
  return S_OK;
}

HRESULT CountingSink::SetSyncSource(IReferenceClock* newClock) {
  // Same order as NotifyAllocator: the new clock gets its reference before the lock, and the old
  // clock is released after it.
  if (newClock != nullptr) newClock->AddRef();
  IReferenceClock* old = nullptr;
  {
    Hold hold(&lock);
    old = clock;
    clock = newClock;
  }
  if (old != nullptr) old->Release();
  return S_OK;
}

HRESULT CountingSink::GetSyncSource(IReferenceClock** current) {
  if (current == nullptr) return E_POINTER;
  Hold hold(&lock);
  *current = clock;
  if (clock != nullptr) clock->AddRef();
  return S_OK;
}

HRESULT CountingSink::EnumPins(IEnumPins** pins) {
  if (pins == nullptr) return E_POINTER;
  *pins = new (std::nothrow) PinEnumerator(this, pin, 0);
  return *pins != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CountingSink::FindPin(LPCWSTR id, IPin** found) {
  if (id == nullptr || found == nullptr) return E_POINTER;
  if (wcscmp(id, kPinName) != 0) {
    *found = nullptr;
    return VFW_E_NOT_FOUND;
  }
  *found = pin;
  pin->AddRef();
  return S_OK;
}

HRESULT CountingSink::QueryFilterInfo(FILTER_INFO* info) {
  if (info == nullptr) return E_POINTER;
  Hold hold(&lock);
  // Copies at most MAX_FILTER_NAME - 1 characters and then terminates the name, so a longer name
  // is cut.
  wcsncpy(info->achName, name.c_str(), MAX_FILTER_NAME - 1);
  info->achName[MAX_FILTER_NAME - 1] = L'\0';
  info->pGraph = graph;
  if (graph != nullptr) graph->AddRef();
  return S_OK;
}

HRESULT CountingSink::JoinFilterGraph(IFilterGraph* newGraph, LPCWSTR newName) {
  Hold hold(&lock);
  // The graph is stored without a reference, and a null `newName` becomes an empty name.
  graph = newGraph;
  name = newName != nullptr ? newName : L"";
  return S_OK;
}

HRESULT CountingSink::QueryVendorInfo(LPWSTR*) { return E_NOTIMPL; }

ULONG CountingSink::GetMiscFlags() { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

IFilterGraph* CountingSink::TakeCompleteNotice() {
  // Gives out a reference to the graph only once per run: when the stream has ended, the filter
  // runs and it belongs to a graph. The caller passes that reference to SendComplete.
  if (!ended || completeSent || state != State_Running || graph == nullptr) return nullptr;
  completeSent = true;
  graph->AddRef();
  return graph;
}

void CountingSink::SendComplete(IFilterGraph* notify) {
  if (notify == nullptr) return;
  IMediaEventSink* events = nullptr;
  // A graph without IMediaEventSink gets no event, but its reference is still released.
  if (SUCCEEDED(notify->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&events)))) {
    events->Notify(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
    events->Release();
  }
  notify->Release();
}

}  // namespace graphcheck
