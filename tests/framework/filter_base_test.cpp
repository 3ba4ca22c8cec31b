// Filter base: the state machine across connected pins, clock, graph membership, name,
// pin lookup, interface hand-out and aggregation.
#include "framework/filter_base.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "framework_fixture.h"
#include "registration/filter_setup_info.h"
#include "support/peer_pin.h"
#include "support/row_name.h"
#include "support/test_clock.h"
#include "support/test_filter.h"
#include "support/test_graph.h"

// The framework's nothrow allocations (enumerators, name copies) can be made to fail.
SP_DEFINE_ALLOCATION_HOOKS()

namespace streampull {

namespace {

using Journal = std::vector<std::string>;

// Adds nothing to the shared fixture, so every test here gets its end-of-test checks unchanged.
class FilterBaseTest : public FrameworkTest {};

TEST_F(FilterBaseTest, NewFilterIsStoppedUnnamedWithoutClockOrGraph) {
  TestFilter* filter = TestFilter::Create(1);
  ComPtr<IBaseFilter> held = TestFilter::Hold(filter);

  // Seeded with a state the filter can't be in yet, so a GetState that returned S_OK without
  // writing would fail the next check.
  FILTER_STATE state = State_Running;
  EXPECT_EQ(held->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Stopped);

  ComPtr<IReferenceClock> clock;
  EXPECT_EQ(held->GetSyncSource(clock.Receive()), S_OK);
  EXPECT_FALSE(clock);

  FILTER_INFO info;
  // Both fields start non-empty (a dummy non-null graph and an 'x'), so the check proves
  // QueryFilterInfo overwrote them with an empty name and a null graph.
  info.pGraph = reinterpret_cast<IFilterGraph*>(&info);
  info.achName[0] = WCHAR('x');
  EXPECT_EQ(held->QueryFilterInfo(&info), S_OK);
  EXPECT_EQ(info.achName[0], 0);
  EXPECT_EQ(info.pGraph, nullptr);

  REFERENCE_TIME now = 0;
  EXPECT_EQ(filter->CurrentStreamTime(&now), VFW_E_NO_CLOCK);
  EXPECT_EQ(filter->PinSetVersion(), 1);
  EXPECT_EQ(filter->SetupRecord(), nullptr);

  CLSID classId = GUID_NULL;
  EXPECT_EQ(held->GetClassID(&classId), S_OK);
  EXPECT_EQ(classId, CLSID_TestFilter);

  // Seeded non-null; E_NOTIMPL must leave the caller's pointer exactly as it was, which the check
  // after the call confirms.
  LPWSTR vendor = reinterpret_cast<LPWSTR>(&info);
  EXPECT_EQ(held->QueryVendorInfo(&vendor), E_NOTIMPL);
  EXPECT_EQ(vendor, reinterpret_cast<LPWSTR>(&info));
}

// Each method checks its out pointer first and answers E_POINTER; FindPin is given a real pin name
// so that only the null out pointer is at fault.
TEST_F(FilterBaseTest, NullOutParametersGiveEPointer) {
  ComPtr<IBaseFilter> held = TestFilter::Hold(TestFilter::Create(1));
  EXPECT_EQ(held->GetClassID(nullptr), E_POINTER);
  EXPECT_EQ(held->GetState(0, nullptr), E_POINTER);
  EXPECT_EQ(held->GetSyncSource(nullptr), E_POINTER);
  EXPECT_EQ(held->EnumPins(nullptr), E_POINTER);
  EXPECT_EQ(held->FindPin(OLESTR("Pin0"), nullptr), E_POINTER);
  EXPECT_EQ(held->QueryFilterInfo(nullptr), E_POINTER);
  EXPECT_EQ(held->QueryInterface(IID_IBaseFilter, nullptr), E_POINTER);
}

// One row per transition: the filter has three pins of which Pin0 and Pin2 are
// connected; Pin1 is not and must never be called.
struct StateCase {
  const char* name;
  FILTER_STATE from;
  enum Op { kStop, kPause, kRun } op;
  HRESULT pin0Result;  // the result of the hook the operation reaches first on Pin0
  HRESULT pin2Result;
  // Picks which of the three pin hooks receives pin0Result and pin2Result; the other two hooks
  // keep their default answers.
  enum Hook { kActive, kRunning, kStopped } failingHook;
  // What Stop, Pause or Run returns; on a stop where both pins fail, this is Pin0's failure, the
  // first one met.
  HRESULT expected;
  // The state GetState reports after the operation, whether it succeeded or not.
  FILTER_STATE to;
  // The hook calls in the order the filter made them; Pin1 must never appear.
  Journal journal;
};

// Lets gtest print a row by its name instead of dumping its bytes.
void PrintTo(const StateCase& row, std::ostream* out) { *out << row.name; }

const REFERENCE_TIME kStart = 123456789;

// Read across the rows: a failed activation leaves the filter stopped and calls no pin after the
// failing one; a failed EnterRunning from stopped leaves it paused; Stop calls every connected pin
// even after a failure and returns the first failure; an operation that doesn't change the state
// calls no hook and returns S_OK even though every hook is scripted with E_FAIL; going from
// running to paused calls no hook either.
const StateCase kStateCases[] = {
    {"StoppedPause",
     State_Stopped,
     StateCase::kPause,
     S_OK,
     S_OK,
     StateCase::kActive,
     S_OK,
     State_Paused,
     {"Pin0.EnterActive", "Pin2.EnterActive"}},
    {"StoppedPauseFirstPinFails",
     State_Stopped,
     StateCase::kPause,
     E_UNEXPECTED,
     S_OK,
     StateCase::kActive,
     E_UNEXPECTED,
     State_Stopped,
     {"Pin0.EnterActive"}},
    {"StoppedPauseLastPinFails",
     State_Stopped,
     StateCase::kPause,
     S_OK,
     E_OUTOFMEMORY,
     StateCase::kActive,
     E_OUTOFMEMORY,
     State_Stopped,
     {"Pin0.EnterActive", "Pin2.EnterActive"}},
    {"StoppedRun",
     State_Stopped,
     StateCase::kRun,
     S_OK,
     S_OK,
     StateCase::kActive,
     S_OK,
     State_Running,
     {"Pin0.EnterActive", "Pin2.EnterActive", "Pin0.EnterRunning", "Pin2.EnterRunning"}},
    {"StoppedRunActivationFails",
     State_Stopped,
     StateCase::kRun,
     S_OK,
     E_FAIL,
     StateCase::kActive,
     E_FAIL,
     State_Stopped,
     {"Pin0.EnterActive", "Pin2.EnterActive"}},
    {"StoppedRunRunningFails",
     State_Stopped,
     StateCase::kRun,
     E_UNEXPECTED,
     S_OK,
     StateCase::kRunning,
     E_UNEXPECTED,
     State_Paused,
     {"Pin0.EnterActive", "Pin2.EnterActive", "Pin0.EnterRunning"}},
    {"PausedRun",
     State_Paused,
     StateCase::kRun,
     S_OK,
     S_OK,
     StateCase::kRunning,
     S_OK,
     State_Running,
     {"Pin0.EnterRunning", "Pin2.EnterRunning"}},
    {"PausedRunFails",
     State_Paused,
     StateCase::kRun,
     VFW_E_RUNTIME_ERROR,
     S_OK,
     StateCase::kRunning,
     VFW_E_RUNTIME_ERROR,
     State_Paused,
     {"Pin0.EnterRunning"}},
    {"RunningRun",
     State_Running,
     StateCase::kRun,
     E_FAIL,
     E_FAIL,
     StateCase::kRunning,
     S_OK,
     State_Running,
     {}},
    {"RunningPause",
     State_Running,
     StateCase::kPause,
     E_FAIL,
     E_FAIL,
     StateCase::kActive,
     S_OK,
     State_Paused,
     {}},
    {"PausedPause",
     State_Paused,
     StateCase::kPause,
     E_FAIL,
     E_FAIL,
     StateCase::kActive,
     S_OK,
     State_Paused,
     {}},
    {"PausedStopBothFail",
     State_Paused,
     StateCase::kStop,
     E_UNEXPECTED,
     E_OUTOFMEMORY,
     StateCase::kStopped,
     E_UNEXPECTED,
     State_Stopped,
     {"Pin0.EnterStopped", "Pin2.EnterStopped"}},
    {"RunningStopSecondFails",
     State_Running,
     StateCase::kStop,
     S_OK,
     E_OUTOFMEMORY,
     StateCase::kStopped,
     E_OUTOFMEMORY,
     State_Stopped,
     {"Pin0.EnterStopped", "Pin2.EnterStopped"}},
    {"RunningStop",
     State_Running,
     StateCase::kStop,
     S_OK,
     S_OK,
     StateCase::kStopped,
     S_OK,
     State_Stopped,
     {"Pin0.EnterStopped", "Pin2.EnterStopped"}},
    {"StoppedStop",
     State_Stopped,
     StateCase::kStop,
     E_FAIL,
     E_FAIL,
     StateCase::kStopped,
     S_OK,
     State_Stopped,
     {}},
};

class FilterStateTest : public FrameworkTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(FilterStateTest, TransitionCallsConnectedPinsOnly) {
  const StateCase& row = GetParam();
  TestFilter* filter = TestFilter::Create(3);
  ComPtr<IBaseFilter> held = TestFilter::Hold(filter);
  PeerPin peer0, peer2;
  ConnectPin(filter->Pin(0), peer0);
  ConnectPin(filter->Pin(2), peer2);
  // Connecting the two pins above may have journaled entries; only the transition's calls are
  // compared.
  filter->journal.clear();

  // Pin1 gets E_FAIL on the chosen hook, so any call on it would show up in the journal and could
  // change the result.
  for (int index : {0, 1, 2}) {
    HRESULT result = index == 0 ? row.pin0Result : index == 2 ? row.pin2Result : E_FAIL;
    ScriptedPin& pin = filter->Pin(index);
    if (row.failingHook == StateCase::kActive) pin.enterActiveResult = result;
    if (row.failingHook == StateCase::kRunning) pin.enterRunningResult = result;
    if (row.failingHook == StateCase::kStopped) pin.enterStoppedResult = result;
  }
  // Sets the starting state without calling any hook, which is why rows that start paused or
  // running list no EnterActive entry.
  filter->ForceState(row.from);

  HRESULT hr = row.op == StateCase::kStop    ? held->Stop()
               : row.op == StateCase::kPause ? held->Pause()
                                             : held->Run(kStart);
  EXPECT_EQ(hr, row.expected);
  FILTER_STATE state = State_Stopped;
  EXPECT_EQ(held->GetState(INFINITE, &state), S_OK);
  EXPECT_EQ(state, row.to);
  EXPECT_EQ(filter->journal, row.journal);
  // Run from stopped pauses through the interface, so a derived filter's Pause runs.
  const bool pauses =
      row.op == StateCase::kPause || (row.op == StateCase::kRun && row.from == State_Stopped);
  // Run from stopped goes through Pause first, so one Pause call is expected there as well as for
  // Pause itself; Stop and Run from paused or running make none.
  EXPECT_EQ(filter->pauseCalls, pauses ? 1 : 0);
  if (row.op == StateCase::kRun) {
    EXPECT_EQ(filter->StartTime(), kStart);  // stored even when Run fails
    // Only rows where EnterRunning reached Pin0 have a start time for the pin to have recorded.
    if (filter->Pin(0).enterRunningCalls > 0) {
      EXPECT_EQ(filter->Pin(0).lastRunStart, kStart);
    }
  }

  // Brings the filter back to stopped without hooks, so both disconnects happen from the stopped
  // state whatever row.to was.
  filter->ForceState(State_Stopped);
  DisconnectBoth(filter->Pin(0), peer0);
  DisconnectBoth(filter->Pin(2), peer2);
  // A count of 1 means the test's own reference is the only one left, so the pin gave its
  // reference on the peer back.
  EXPECT_EQ(peer0.RefCount(), 1);
  EXPECT_EQ(peer2.RefCount(), 1);
}

// RowName names each instance after its row's name.
INSTANTIATE_TEST_SUITE_P(Transitions, FilterStateTest, ::testing::ValuesIn(kStateCases), RowName());

TEST_F(FilterBaseTest, SecondRunOnlyMovesTheStartTime) {
  TestFilter* filter = TestFilter::Create(1);
  ComPtr<IBaseFilter> held = TestFilter::Hold(filter);
  PeerPin peer;
  ConnectPin(filter->Pin(0), peer);
  filter->journal.clear();

  // Run(10) from stopped activates and runs Pin0; Run(20) while already running calls no hook and
  // only replaces the start time, so the pin still saw 10 while StartTime() reports 20.
  EXPECT_EQ(held->Run(10), S_OK);
  EXPECT_EQ(held->Run(20), S_OK);
  EXPECT_EQ(filter->StartTime(), 20);
  EXPECT_EQ(filter->journal, (Journal{"Pin0.EnterActive", "Pin0.EnterRunning"}));
  EXPECT_EQ(filter->Pin(0).lastRunStart, 10);

  EXPECT_EQ(held->Stop(), S_OK);
  DisconnectBoth(filter->Pin(0), peer);
}

TEST_F(FilterBaseTest, ClockIsHeldOnceAndReplacedSafely) {
  TestClock clock;
  {
    TestFilter* filter = TestFilter::Create(0);
    ComPtr<IBaseFilter> held = TestFilter::Hold(filter);
    EXPECT_EQ(held->SetSyncSource(&clock), S_OK);
    // 2 is the test's own reference plus the one the filter took.
    EXPECT_EQ(clock.RefCount(), 2);
    // Setting the clock already held must never drop it to the caller's reference only.
    EXPECT_EQ(held->SetSyncSource(&clock), S_OK);
    EXPECT_EQ(clock.RefCount(), 2);
    // LowestRefCount records the smallest count seen while the filter swapped the clock for
    // itself, so the new reference must be taken before the old one is dropped, or neither is
    // touched.
    EXPECT_GE(clock.LowestRefCount(), 2);

    IReferenceClock* got = nullptr;
    EXPECT_EQ(held->GetSyncSource(&got), S_OK);
    EXPECT_EQ(got, &clock);
    // GetSyncSource hands out its own reference, which is given back straight after.
    EXPECT_EQ(clock.RefCount(), 3);
    got->Release();

    EXPECT_EQ(held->SetSyncSource(nullptr), S_OK);
    // Clearing the clock gives back the filter's reference, leaving only the test's.
    EXPECT_EQ(clock.RefCount(), 1);
    EXPECT_EQ(held->GetSyncSource(&got), S_OK);
    EXPECT_EQ(got, nullptr);

    // The destructor gives back a clock still set.
    EXPECT_EQ(held->SetSyncSource(&clock), S_OK);
  }
  // The filter was destroyed with `held` at the end of the block, and it gave back the clock it
  // still held.
  EXPECT_EQ(clock.RefCount(), 1);
}

TEST_F(FilterBaseTest, CurrentStreamTimeIsClockTimeMinusStart) {
  TestClock clock;
  TestFilter* filter = TestFilter::Create(0);
  ComPtr<IBaseFilter> held = TestFilter::Hold(filter);
  ASSERT_EQ(held->SetSyncSource(&clock), S_OK);
  ASSERT_EQ(held->Run(300), S_OK);

  // Run(300) set the start, so each row expects clock time minus 300: 1000 gives 700, 100 gives
  // -200, and the largest 64-bit time gives that value minus 300 without overflow.
  struct {
    REFERENCE_TIME now;
    HRESULT getTime;
    HRESULT expected;
    REFERENCE_TIME streamTime;
  } const rows[] = {
      {1000, S_OK, S_OK, 700},
      {1000, S_FALSE, S_OK, 700},  // any success of the clock counts
      {100, S_OK, S_OK, -200},
      {0x7FFFFFFFFFFFFFFFLL, S_OK, S_OK, 0x7FFFFFFFFFFFFFFFLL - 300},
      {1000, E_UNEXPECTED, E_UNEXPECTED, -1},  // failure unchanged, variable untouched
  };
  for (const auto& row : rows) {
    clock.now = row.now;
    clock.getTimeResult = row.getTime;
    // Seeded with -1 so the failing row can prove the variable was left untouched.
    REFERENCE_TIME streamTime = -1;
    EXPECT_EQ(filter->CurrentStreamTime(&streamTime), row.expected);
    EXPECT_EQ(streamTime, row.streamTime);
  }
  EXPECT_EQ(filter->CurrentStreamTime(nullptr), E_POINTER);
  ASSERT_EQ(held->Stop(), S_OK);
  // Clears the clock before `clock` goes out of scope, so the filter holds nothing on a destroyed
  // object.
  ASSERT_EQ(held->SetSyncSource(nullptr), S_OK);
}

// A clock whose GetTime waits until the test lets it go, and notes how many references
// were held on it at that moment.
class HeldClock : public TestClock {
 public:
  // Marks itself entered, wakes WaitUntilAsked, blocks until LetGo, then records the reference
  // count at that moment before answering with the base clock's time.
  HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* time) override {
    std::unique_lock<std::mutex> guard(mutex);
    entered = true;
    changed.notify_all();
    changed.wait(guard, [this] { return released; });
    referencesWhileAsked = RefCount();
    return TestClock::GetTime(time);
  }
  // Returns once GetTime is inside the wait, so the caller knows the asking thread is blocked
  // inside the clock.
  void WaitUntilAsked() {
    std::unique_lock<std::mutex> guard(mutex);
    changed.wait(guard, [this] { return entered; });
  }
  // Setting `released` under the mutex before notifying means a GetTime that hasn't reached its
  // wait yet still sees it and won't block.
  void LetGo() {
    std::lock_guard<std::mutex> guard(mutex);
    released = true;
    changed.notify_all();
  }
  // Zero until GetTime has been released; read only after the asking thread has been joined.
  LONG referencesWhileAsked = 0;

 private:
  // Guards `entered` and `released`; `changed` is notified whenever either one is set.
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool released = false;
};

// The clock is asked without the filter lock; SetSyncSource(null) on another thread meanwhile
// drops the filter's reference, and the call in progress must still hold one of its own.
TEST_F(FilterBaseTest, CurrentStreamTimeHoldsTheClockWhileSyncSourceIsCleared) {
  HeldClock clock;
  clock.now = 1000;
  TestFilter* filter = TestFilter::Create(0);
  ComPtr<IBaseFilter> held = TestFilter::Hold(filter);
  ASSERT_EQ(held->SetSyncSource(&clock), S_OK);
  ASSERT_EQ(held->Run(300), S_OK);

  HRESULT result = E_FAIL;
  REFERENCE_TIME streamTime = 0;
  // Runs on its own thread because the call blocks inside HeldClock::GetTime until LetGo.
  std::thread asker([&] { result = filter->CurrentStreamTime(&streamTime); });
  clock.WaitUntilAsked();
  // Runs while the asker is blocked inside GetTime, so the filter's reference is dropped in the
  // middle of the call.
  EXPECT_EQ(held->SetSyncSource(nullptr), S_OK);
  clock.LetGo();
  asker.join();

  EXPECT_EQ(result, S_OK);
  EXPECT_EQ(streamTime, 700);
  // 2 is the test's reference plus the one CurrentStreamTime took for itself; the filter's own
  // reference was already gone.
  EXPECT_EQ(clock.referencesWhileAsked, 2) << "only the test's own reference kept the clock";
  EXPECT_EQ(clock.RefCount(), 1);
  EXPECT_EQ(held->Stop(), S_OK);
}

// Joining and leaving a graph on one thread while another asks for the filter's info: the
// name is read only under the lock (a sanitizer sees any use of a freed name or any race),
// and the graph and the name always come as one pair.
TEST_F(FilterBaseTest, QueryFilterInfoWhileTheGraphIsJoinedAndLeft) {
  TestGraph graph;
  TestFilter* filter = TestFilter::Create(0);
  ComPtr<IBaseFilter> held = TestFilter::Hold(filter);
  // Two names of different lengths (100 and 90 units, both under the 127-unit limit), so a name
  // read half from one and half from the other can't match either.
  const std::basic_string<WCHAR> inGraph(100, WCHAR('g'));
  const std::basic_string<WCHAR> outside(90, WCHAR('o'));
  ASSERT_EQ(held->JoinFilterGraph(&graph, inGraph.c_str()), S_OK);

  // The joiner keeps going for as long as the other thread asks.
  const int kQueries = 4000;
  std::atomic<int> queries{0};
  std::thread joiner([&] {
    // Keeps joining and leaving until the main thread has made all kQueries queries, so every
    // query overlaps a change.
    while (queries.load() < kQueries) {
      held->JoinFilterGraph(nullptr, outside.c_str());
      held->JoinFilterGraph(&graph, inGraph.c_str());
    }
  });
  int mismatches = 0;
  for (; queries.load() < kQueries; ++queries) {
    FILTER_INFO info;
    ASSERT_EQ(held->QueryFilterInfo(&info), S_OK);
    // A query that found the graph must carry the in-graph name, and one without a graph the
    // outside name.
    const std::basic_string<WCHAR>& expected = info.pGraph != nullptr ? inGraph : outside;
    if (std::basic_string<WCHAR>(info.achName) != expected) ++mismatches;
    // QueryFilterInfo gives out a reference on the graph; it is given back here, so the final
    // count shows no reference leaked.
    if (info.pGraph != nullptr) info.pGraph->Release();
  }
  joiner.join();
  EXPECT_EQ(mismatches, 0);
  // Only the test's own reference is left: joining takes none, and every query's reference was
  // given back.
  EXPECT_EQ(graph.RefCount(), 1);
}

// GetState reads the state under the lock while another thread changes it (a sanitizer
// sees any race on the field).
TEST_F(FilterBaseTest, GetStateWhileAnotherThreadChangesTheState) {
  ComPtr<IBaseFilter> held = TestFilter::Hold(TestFilter::Create(0));
  const int kQueries = 4000;
  std::atomic<int> queries{0};
  std::thread changer([&] {
    while (queries.load() < kQueries) {
      // Each pass goes through all three states, so the reader can meet any of them.
      EXPECT_EQ(held->Run(0), S_OK);
      EXPECT_EQ(held->Pause(), S_OK);
      EXPECT_EQ(held->Stop(), S_OK);
    }
  });
  for (; queries.load() < kQueries; ++queries) {
    // Seeded with a value outside the enum, so a state that wasn't written fails the check below.
    FILTER_STATE state = static_cast<FILTER_STATE>(-1);
    ASSERT_EQ(held->GetState(0, &state), S_OK);
    ASSERT_TRUE(state == State_Stopped || state == State_Paused || state == State_Running);
  }
  changer.join();
}

TEST_F(FilterBaseTest, JoinFilterGraphKeepsGraphAndSinkWithoutReferences) {
  TestGraph graph;
  TestFilter* filter = TestFilter::Create(0);
  ComPtr<IBaseFilter> held = TestFilter::Hold(filter);

  std::basic_string<WCHAR> longName(200, WCHAR('n'));
  for (size_t i = 0; i < longName.size(); ++i)
    longName[i] = static_cast<char16_t>(WCHAR('a') + i % 26);
  EXPECT_EQ(held->JoinFilterGraph(&graph, longName.c_str()), S_OK);
  // Joining takes no reference on the graph, and none on its event sink, which the filter stores
  // as well.
  EXPECT_EQ(graph.RefCount(), 1);
  EXPECT_EQ(filter->Graph().Get(), &graph);
  EXPECT_EQ(filter->EventSink().Get(), graph.AsEventSink());

  FILTER_INFO info;
  EXPECT_EQ(held->QueryFilterInfo(&info), S_OK);
  // Only the first 127 units come back; the 128-unit achName leaves room for the terminator.
  EXPECT_EQ(std::basic_string<WCHAR>(info.achName), longName.substr(0, 127));
  EXPECT_EQ(info.pGraph, static_cast<IFilterGraph*>(&graph));
  EXPECT_EQ(graph.RefCount(), 2);
  info.pGraph->Release();

  // Leaving with a null graph and a null name clears the graph, the sink and the stored name
  // together.
  EXPECT_EQ(held->JoinFilterGraph(nullptr, nullptr), S_OK);
  EXPECT_EQ(filter->Graph().Get(), nullptr);
  EXPECT_EQ(filter->EventSink().Get(), nullptr);
  EXPECT_EQ(filter->Name(), nullptr);
  EXPECT_EQ(held->QueryFilterInfo(&info), S_OK);
  EXPECT_EQ(info.achName[0], 0);
  EXPECT_EQ(info.pGraph, nullptr);
  EXPECT_EQ(graph.RefCount(), 1);
}

TEST_F(FilterBaseTest, GraphWithoutEventSinkLeavesSinkEmpty) {
  TestGraph graph;
  // The graph refuses to hand out an event sink; joining still succeeds, and the graph and name
  // are stored anyway.
  graph.answersEventSink = false;
  TestFilter* filter = TestFilter::Create(0);
  ComPtr<IBaseFilter> held = TestFilter::Hold(filter);
  EXPECT_EQ(held->JoinFilterGraph(&graph, OLESTR("Source")), S_OK);
  EXPECT_EQ(filter->Graph().Get(), &graph);
  EXPECT_EQ(filter->EventSink().Get(), nullptr);
  EXPECT_EQ(Text(filter->Name()), OLESTR("Source"));
  EXPECT_EQ(graph.RefCount(), 1);
}

TEST_F(FilterBaseTest, NameThatCannotBeCopiedLeavesFilterUnnamed) {
  TestFilter* filter = TestFilter::Create(0);
  ComPtr<IBaseFilter> held = TestFilter::Hold(filter);
  ASSERT_EQ(held->JoinFilterGraph(nullptr, OLESTR("Old")), S_OK);
  // Makes the first nothrow allocation fail, which is the copy of "New"; the join still returns
  // S_OK and the filter ends up with no name at all, not the old one.
  allocation_hooks::FailNth(1);
  EXPECT_EQ(held->JoinFilterGraph(nullptr, OLESTR("New")), S_OK);
  EXPECT_EQ(filter->Name(), nullptr);
}

struct FindCase {
  // The identifier given to FindPin; may be null.
  const WCHAR* id;
  // What FindPin returns for this identifier.
  HRESULT expected;
  int pinIndex;  // -1: none stored
};

TEST_F(FilterBaseTest, FindPinMatchesNamesExactly) {
  // The third pin has a null name.
  TestFilter* filter = TestFilter::CreateNamed({OLESTR("Input"), OLESTR("Output"), nullptr});
  ComPtr<IBaseFilter> held = TestFilter::Hold(filter);
  const FindCase rows[] = {
      {OLESTR("Output"), S_OK, 1},
      {OLESTR("Input"), S_OK, 0},
      {OLESTR("output"), VFW_E_NOT_FOUND, -1},
      {OLESTR("Output "), VFW_E_NOT_FOUND, -1},
      {OLESTR("Nothing"), VFW_E_NOT_FOUND, -1},
      {OLESTR(""), S_OK, 2},  // the unnamed pin's identifier is the empty string
      {nullptr, E_POINTER, -1},
  };
  for (const FindCase& row : rows) {
    SCOPED_TRACE(::testing::Message() << "row " << (&row - rows));
    // Seeded with a non-null value, so rows that find nothing prove FindPin wrote null.
    IPin* pin = reinterpret_cast<IPin*>(&held);
    EXPECT_EQ(held->FindPin(row.id, &pin), row.expected);
    if (row.pinIndex < 0) {
      EXPECT_EQ(pin, nullptr);
    } else {
      EXPECT_EQ(pin, static_cast<IPin*>(&filter->Pin(row.pinIndex)));
      // The pin handed out carries a reference counted on the filter.
      EXPECT_EQ(filter->ReferenceCount(), 2);
      pin->Release();
    }
  }
  EXPECT_EQ(filter->ReferenceCount(), 1);
}

TEST_F(FilterBaseTest, EnumPinsReportsAllocationFailure) {
  ComPtr<IBaseFilter> held = TestFilter::Hold(TestFilter::Create(1));
  IEnumPins* pins = reinterpret_cast<IEnumPins*>(&held);
  // The first nothrow allocation, the enumerator's, fails; EnumPins must answer E_OUTOFMEMORY and
  // write null.
  allocation_hooks::FailNth(1);
  EXPECT_EQ(held->EnumPins(&pins), E_OUTOFMEMORY);
  EXPECT_EQ(pins, nullptr);
}

TEST_F(FilterBaseTest, InterfacesAndReferenceCounts) {
  TestFilter* filter = TestFilter::Create(1);
  ComPtr<IBaseFilter> held = TestFilter::Hold(filter);
  IBaseFilter* base = held.Get();

  struct {
    const IID* iid;
    // The pointer QueryInterface must return, or null for an interface the filter doesn't expose.
    void* expected;
  } const rows[] = {
      {&IID_IBaseFilter, static_cast<IBaseFilter*>(filter)},
      {&IID_IMediaFilter, static_cast<IBaseFilter*>(filter)},
      {&IID_IPersist, static_cast<IBaseFilter*>(filter)},
      {&IID_IAMovieSetup, static_cast<IAMovieSetup*>(filter)},
      {&IID_IUnknown, filter->InnerAsUnknown()},
      {&IID_IPin, nullptr},
      {&IID_IEnumPins, nullptr},
  };
  for (const auto& row : rows) {
    // Seeded non-null, so a refused interface must set it to null.
    void* got = &held;
    HRESULT hr = base->QueryInterface(*row.iid, &got);
    EXPECT_EQ(hr, row.expected != nullptr ? S_OK : E_NOINTERFACE);
    EXPECT_EQ(got, row.expected);
    if (got != nullptr) {
      // Each successful query adds one reference on the filter, which is given back straight
      // after.
      EXPECT_EQ(filter->ReferenceCount(), 2);
      static_cast<IUnknown*>(got)->Release();
    }
  }
  // AddRef and Release return the new count: 2 while the extra reference is held, then 1.
  EXPECT_EQ(base->AddRef(), 2u);
  EXPECT_EQ(base->Release(), 1u);

  // A pin's references are the filter's.
  IPin* pin = &filter->Pin(0);
  pin->AddRef();
  EXPECT_EQ(filter->ReferenceCount(), 2);
  // The pin keeps no count of its own; every AddRef and Release on it lands on the filter.
  EXPECT_EQ(filter->Pin(0).ReferenceCount(), 0);
  pin->Release();
  EXPECT_EQ(filter->ReferenceCount(), 1);
}

// An object that aggregates a filter: it answers IUnknown itself and hands out the
// inner filter's IBaseFilter, as a COM aggregate does.
class Aggregate : public IUnknown {
 public:
  // `this` is passed as the outer object; `inner` receives the filter's own unknown, on which this
  // object holds the one reference the destructor gives back.
  Aggregate() { filter = TestFilter::CreateAggregated(this, 1, &inner); }
  virtual ~Aggregate() { inner->Release(); }

  // Answers IUnknown itself, so the aggregate has one identity, and passes every other request to
  // the inner unknown.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown)) {
      *object = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return inner->QueryInterface(iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    return static_cast<ULONG>(InterlockedIncrement(&refCount));
  }
  ULONG STDMETHODCALLTYPE Release() override {
    // Deletes the aggregate when the last reference goes; the destructor then releases the inner
    // filter.
    LONG left = InterlockedDecrement(&refCount);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  // Starts at 1 for the creator's reference.
  LONG refCount = 1;
  IUnknown* inner = nullptr;
  TestFilter* filter = nullptr;
};

TEST_F(FilterBaseTest, AggregatedFilterDelegatesToItsOuterObject) {
  Aggregate* outer = new Aggregate;
  TestFilter* filter = outer->filter;
  EXPECT_EQ(filter->OuterUnknown(), static_cast<IUnknown*>(outer));

  IBaseFilter* base = nullptr;
  ASSERT_EQ(outer->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&base)), S_OK);
  EXPECT_EQ(base, static_cast<IBaseFilter*>(filter));
  // The reference taken for IBaseFilter lands on the outer object through delegation, not on the
  // filter.
  EXPECT_EQ(outer->refCount, 2);
  EXPECT_EQ(filter->ReferenceCount(), 1);  // only the outer's hold on the inner unknown

  // IUnknown through the filter's interface is the outer object's identity.
  IUnknown* identity = nullptr;
  ASSERT_EQ(base->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  EXPECT_EQ(identity, static_cast<IUnknown*>(outer));
  identity->Release();

  // So are the references taken through a pin.
  IPin* pin = nullptr;
  ASSERT_EQ(base->FindPin(OLESTR("Pin0"), &pin), S_OK);
  // The pin's reference is also counted on the outer object.
  EXPECT_EQ(outer->refCount, 3);
  PIN_INFO info;
  ASSERT_EQ(pin->QueryPinInfo(&info), S_OK);
  // The pin reports the filter's IBaseFilter as its owner, and that reference is counted on the
  // outer object too.
  EXPECT_EQ(info.pFilter, base);
  EXPECT_EQ(outer->refCount, 4);
  info.pFilter->Release();
  pin->Release();
  base->Release();
  // With the pin, info and base references given back, only the creator's reference remains on the
  // outer object.
  EXPECT_EQ(outer->refCount, 1);
  EXPECT_EQ(filter->ReferenceCount(), 1);
  // Drops the outer count to zero, which deletes the aggregate and releases the inner filter.
  outer->Release();
}

}  // namespace

}  // namespace streampull
