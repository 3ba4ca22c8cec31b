// Queries never wait for the filter lock, which a connection holds across its calls to the
// peer; the leaf locks that the queries do take guard the peer and the graph they hand out.
#include <atomic>
#include <memory>
#include <string>

#include "pin_base_fixture.h"
#include "support/call_elsewhere.h"
#include "support/row_name.h"
#include "support/test_graph.h"
#include "support/watched_thread.h"

namespace streampull {

namespace {

// --- Queries made while a connection holds the filter lock -----------------------------

// A question asked of the filter or its pin, and its answer.
struct QueryCase {
  const char* name;
  HRESULT (*ask)(IBaseFilter* filter, IPin* pin);
};

inline void PrintTo(const QueryCase& row, std::ostream* out) { *out << row.name; }

// clang-format off
const QueryCase kQueryCases[] = {
    {"FindPin", [](IBaseFilter* filter, IPin*) {
       ComPtr<IPin> found;
       return filter->FindPin(OLESTR("Pin0"), found.Receive());
     }},
    {"GetSyncSource", [](IBaseFilter* filter, IPin*) {
       ComPtr<IReferenceClock> clock;
       return filter->GetSyncSource(clock.Receive());
     }},
    {"GetState", [](IBaseFilter* filter, IPin*) {
       FILTER_STATE state = State_Running;
       return filter->GetState(0, &state);
     }},
    {"QueryFilterInfo", [](IBaseFilter* filter, IPin*) {
       FILTER_INFO info;
       const HRESULT hr = filter->QueryFilterInfo(&info);
       if (SUCCEEDED(hr) && info.pGraph != nullptr) info.pGraph->Release();
       return hr;
     }},
    {"EnumPins", [](IBaseFilter* filter, IPin*) {
       ComPtr<IEnumPins> pins;
       HRESULT hr = filter->EnumPins(pins.Receive());
       if (FAILED(hr)) return hr;
       ComPtr<IPin> first;
       return pins->Next(1, first.Receive(), nullptr);
     }},
    {"GetClassID", [](IBaseFilter* filter, IPin*) {
       CLSID classId;
       return filter->GetClassID(&classId);
     }},
    {"ConnectionMediaType", [](IBaseFilter*, IPin* pin) {
       AM_MEDIA_TYPE type;
       const HRESULT hr = pin->ConnectionMediaType(&type);
       if (SUCCEEDED(hr)) ReleaseMediaTypeContents(&type);
       return hr;
     }},
    {"ConnectedTo", [](IBaseFilter*, IPin* pin) {
       ComPtr<IPin> connected;
       return pin->ConnectedTo(connected.Receive());
     }},
    {"QueryPinInfo", [](IBaseFilter*, IPin* pin) {
       PIN_INFO info;
       const HRESULT hr = pin->QueryPinInfo(&info);
       if (SUCCEEDED(hr) && info.pFilter != nullptr) info.pFilter->Release();
       return hr;
     }},
    {"QueryDirection", [](IBaseFilter*, IPin* pin) {
       PIN_DIRECTION direction;
       return pin->QueryDirection(&direction);
     }},
    {"QueryId", [](IBaseFilter*, IPin* pin) {
       TaskMemory<WCHAR> id;
       return pin->QueryId(id.Receive());
     }},
    {"QueryAccept", [](IBaseFilter*, IPin* pin) {
       MediaTypeValue type = CompleteType();
       return pin->QueryAccept(type.Get());
     }},
    {"EnumMediaTypes", [](IBaseFilter*, IPin* pin) {
       ComPtr<IEnumMediaTypes> types;
       HRESULT hr = pin->EnumMediaTypes(types.Receive());
       if (FAILED(hr)) return hr;
       TaskMediaType first;
       return types->Next(1, first.Receive(), nullptr);
     }},
};
// clang-format on

class QueryDuringConnectionTest : public PinBaseTest,
                                  public ::testing::WithParamInterface<QueryCase> {};

// The peer's ReceiveConnection (the filter lock is held around it) waits for another
// thread's query: the query must answer without that lock, or the connection would wait
// for ever (here: until CallElsewhere's fail-safe gives up).
TEST_P(QueryDuringConnectionTest, AnswersWhileTheConnectionWaitsForIt) {
  const QueryCase& row = GetParam();
  pin().Propose(A);
  HRESULT answer = E_UNEXPECTED;
  CallElsewhere query([&] { answer = row.ask(held.Get(), &pin()); });
  bool answered = false;
  peer.receive = [&](const AM_MEDIA_TYPE&) {
    answered = query.StartAndWait();
    return S_OK;
  };

  ConnectPin(pin(), peer);
  query.Join();
  EXPECT_TRUE(answered) << row.name << " waited for the connection in progress";
  EXPECT_EQ(answer, S_OK);
}

INSTANTIATE_TEST_SUITE_P(Queries, QueryDuringConnectionTest, ::testing::ValuesIn(kQueryCases),
                         RowName());

// --- The leaf locks around the references handed out ------------------------------------

// ConnectedTo adds the caller's reference on the peer under the peer lock: a Disconnect on
// another thread, which releases the pin's own reference (for a real peer possibly the
// last), waits until the caller's reference is taken.
TEST_F(PinBaseTest, ConnectedToReferencesThePeerBeforeADisconnectCanReleaseIt) {
  ConnectPin(pin(), peer);
  std::unique_ptr<WatchedThread> disconnecting;
  std::atomic<bool> disconnectStarted{false};
  bool releasedFirst = true;
  peer.RunInsideNextAddRef([&] {
    disconnecting.reset(new WatchedThread([&] {
      disconnectStarted.store(true);
      EXPECT_EQ(pin().Disconnect(), S_OK);
    }));
    // Blocked (waiting for the peer lock) or returned (having released the peer).
    disconnecting->WaitUntilBlocked([&] { return disconnectStarted.load(); });
    releasedFirst = disconnecting->Returned();
  });

  IPin* connected = nullptr;
  EXPECT_EQ(pin().ConnectedTo(&connected), S_OK);
  disconnecting->Join();
  EXPECT_FALSE(releasedFirst) << "the Disconnect released the peer before ConnectedTo's AddRef";
  EXPECT_EQ(connected, static_cast<IPin*>(&peer));
  if (connected != nullptr) connected->Release();
  EXPECT_FALSE(pin().IsConnected());
}

// QueryFilterInfo reads the graph and adds the caller's reference under the filter's leaf
// lock: a JoinFilterGraph leaving the graph on another thread (after which the graph may
// go) waits until the caller's reference is taken, and the name and the graph come as one
// pair.
TEST_F(FrameworkTest, QueryFilterInfoReferencesTheGraphBeforeTheFilterCanLeaveIt) {
  TestGraph graph;
  ComPtr<IBaseFilter> held = TestFilter::Hold(TestFilter::Create(0));
  const std::basic_string<WCHAR> inGraph(OLESTR("In the graph"));
  ASSERT_EQ(graph.AddFilter(held.Get(), inGraph.c_str()), S_OK);
  std::unique_ptr<WatchedThread> leaving;
  std::atomic<bool> leaveStarted{false};
  bool leftFirst = true;
  graph.RunInsideNextAddRef([&] {
    leaving.reset(new WatchedThread([&] {
      leaveStarted.store(true);
      EXPECT_EQ(graph.RemoveFilter(held.Get()), S_OK);
    }));
    // Blocked (waiting for the leaf lock) or returned (the filter has left the graph).
    leaving->WaitUntilBlocked([&] { return leaveStarted.load(); });
    leftFirst = leaving->Returned();
  });

  FILTER_INFO info;
  ASSERT_EQ(held->QueryFilterInfo(&info), S_OK);
  leaving->Join();
  EXPECT_FALSE(leftFirst) << "the filter left the graph before QueryFilterInfo's AddRef";
  EXPECT_EQ(info.pGraph, static_cast<IFilterGraph*>(&graph));
  EXPECT_EQ(std::basic_string<WCHAR>(info.achName), inGraph);
  if (info.pGraph != nullptr) info.pGraph->Release();
  EXPECT_EQ(graph.RefCount(), 1);
}

}  // namespace

}  // namespace streampull
