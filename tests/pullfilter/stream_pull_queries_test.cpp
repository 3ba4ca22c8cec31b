// The stream pull filter's queries while a connection holds the filter lock: a downstream
// pin that reads the stream's header inside ReceiveConnection may be waiting for a read
// whose stream asks the filter a question, so every question a stream may ask (see
// stream_pull_load.h) answers without that lock, whichever thread asks it.
#include <ostream>

#include "pull_filter_fixture.h"
#include "support/call_elsewhere.h"
#include "support/row_name.h"

namespace streampull {

namespace {

// A pull-mode input pin that, inside ReceiveConnection and after asking for the reader,
// waits for what the test gives it to wait for.
class WaitingPeer : public InputPinDouble {
 public:
  WaitingPeer() : InputPinDouble(Pull) {}
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* pin, const AM_MEDIA_TYPE* type) override {
    const HRESULT hr = InputPinDouble::ReceiveConnection(pin, type);
    if (SUCCEEDED(hr) && waitFor) waitFor();
    return hr;
  }
  std::function<void()> waitFor;
};

struct StreamQueryCase {
  const char* name;
  HRESULT (*ask)(PullFilter& f);
};

inline void PrintTo(const StreamQueryCase& row, std::ostream* out) { *out << row.name; }

// clang-format off
const StreamQueryCase kStreamQueryCases[] = {
    {"FindPin", [](PullFilter& f) {
       ComPtr<IPin> found;
       return f.filter->FindPin(OLESTR("Output"), found.Receive());
     }},
    {"GetSyncSource", [](PullFilter& f) {
       ComPtr<IReferenceClock> clock;
       return f.filter->GetSyncSource(clock.Receive());
     }},
    {"GetState", [](PullFilter& f) {
       FILTER_STATE state = State_Running;
       return f.filter->GetState(0, &state);
     }},
    {"QueryFilterInfo", [](PullFilter& f) {
       FILTER_INFO info;
       const HRESULT hr = f.filter->QueryFilterInfo(&info);
       if (SUCCEEDED(hr) && info.pGraph != nullptr) info.pGraph->Release();
       return hr;
     }},
    {"EnumPins", [](PullFilter& f) {
       ComPtr<IEnumPins> pins;
       HRESULT hr = f.filter->EnumPins(pins.Receive());
       if (FAILED(hr)) return hr;
       ComPtr<IPin> first;
       return pins->Next(1, first.Receive(), nullptr);
     }},
    {"GetClassID", [](PullFilter& f) {
       CLSID classId;
       return f.filter->GetClassID(&classId);
     }},
    {"ConnectionMediaType", [](PullFilter& f) {
       AM_MEDIA_TYPE type;
       const HRESULT hr = f.pin->ConnectionMediaType(&type);
       if (SUCCEEDED(hr)) ReleaseMediaTypeContents(&type);
       return hr;
     }},
    {"ConnectedTo", [](PullFilter& f) {
       ComPtr<IPin> connected;
       return f.pin->ConnectedTo(connected.Receive());
     }},
    {"QueryPinInfo", [](PullFilter& f) {
       PIN_INFO info;
       const HRESULT hr = f.pin->QueryPinInfo(&info);
       if (SUCCEEDED(hr) && info.pFilter != nullptr) info.pFilter->Release();
       return hr;
     }},
    {"QueryDirection", [](PullFilter& f) {
       PIN_DIRECTION direction;
       return f.pin->QueryDirection(&direction);
     }},
    {"QueryId", [](PullFilter& f) {
       WCHAR* id = nullptr;
       const HRESULT hr = f.pin->QueryId(&id);
       CoTaskMemFree(id);
       return hr;
     }},
    {"QueryAccept", [](PullFilter& f) { return Accepts(f.pin.Get(), MEDIATYPE_Stream, GUID_NULL); }},
    {"EnumMediaTypes", [](PullFilter& f) {
       ComPtr<IEnumMediaTypes> types;
       HRESULT hr = f.pin->EnumMediaTypes(types.Receive());
       if (FAILED(hr)) return hr;
       AM_MEDIA_TYPE* first = nullptr;
       hr = types->Next(1, &first, nullptr);
       DisposeTaskMediaType(first);
       return hr;
     }},
    {"QueryInterface", [](PullFilter& f) {
       ComPtr<IAsyncReader> reader;
       return f.pin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(reader.Receive()));
     }},
    {"GetLoadedName", [](PullFilter& f) {
       WCHAR* name = nullptr;
       AM_MEDIA_TYPE type;
       const HRESULT hr = f.load->GetLoadedName(&name, &type);
       CoTaskMemFree(name);
       if (SUCCEEDED(hr)) ReleaseMediaTypeContents(&type);
       return hr;
     }},
    {"Length", [](PullFilter& f) {
       LONGLONG total = 0, available = 0;
       return f.reader->Length(&total, &available);
     }},
};
// clang-format on

class StreamQueryTest : public ::testing::TestWithParam<StreamQueryCase> {};

// The downstream pin's ReceiveConnection (the filter lock is held around it) waits for
// another thread's question: it must be answered, or the connection would wait for ever
// (here: until CallElsewhere's fail-safe gives up).
TEST_P(StreamQueryTest, AnswersWhileAConnectionWaitsForIt) {
  const StreamQueryCase& row = GetParam();
  ScriptedStream stream(100);
  {
    PullFilter f;
    ASSERT_EQ(S_OK, f.load->LoadStream(OLESTR("s"), &stream, nullptr));
    HRESULT answer = E_UNEXPECTED;
    CallElsewhere query([&] { answer = row.ask(f); });
    bool answered = false;
    WaitingPeer peer;
    peer.waitFor = [&] { answered = query.StartAndWait(); };

    EXPECT_EQ(S_OK, f.pin->Connect(&peer, nullptr));
    query.Join();
    EXPECT_TRUE(answered) << row.name << " waited for the connection in progress";
    EXPECT_EQ(S_OK, answer);
    EXPECT_EQ(S_OK, f.pin->Disconnect());
    EXPECT_EQ(S_OK, peer.Disconnect());
  }
  EXPECT_EQ(1, stream.RefCount());
}

INSTANTIATE_TEST_SUITE_P(Queries, StreamQueryTest, ::testing::ValuesIn(kStreamQueryCases),
                         RowName());

}  // namespace

}  // namespace streampull
