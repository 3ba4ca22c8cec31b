// Pin base: connection with two-pass type negotiation, receiving a connection,
// disconnection, and the pin's queries.
#include <algorithm>

#include "pin_base_fixture.h"

namespace streampull {

// The rows that force a failed allocation run in the stand-in's program only.
void FailNextTaskAllocation() {
  ADD_FAILURE() << "forcing a failed allocation needs the platform stand-in";
}

namespace {

TEST_P(NegotiationTest, ConnectWalksBothPasses) {
  const NegotiationCase& row = GetParam();
  peer.direction = row.peer.direction;
  for (const GUID& major : row.peer.proposes) peer.Propose(major);
  for (const GUID& major : row.own.proposes) pin().Propose(major);
  ScriptCheck(row.own.check);
  ScriptReceive(row.peer.receive);
  peer.queryDirectionResult = row.peer.queryDirection;
  peer.enumMediaTypesResult = row.peer.enumTypes;
  peer.enumResetResult = row.peer.enumReset;
  if (row.own.enumeratorFails) allocation_hooks::FailNth(1);

  const GUID* patternMajor = row.own.pattern;
  MediaTypeValue pattern = MakeType(patternMajor != nullptr ? *patternMajor : GUID_NULL);
  EXPECT_EQ(pin().Connect(&peer, patternMajor != nullptr ? pattern.Get() : nullptr),
            row.expected.result);
  EXPECT_EQ(pin().checkedMajorTypes, row.expected.checked);
  const GUID* connected = row.expected.connectedMajor;
  ExpectConnected(connected != nullptr);
  if (connected != nullptr) {
    EXPECT_EQ(pin().CurrentType()->majortype, *connected);
    EXPECT_EQ(peer.receivedTypes.back()->majortype, *connected);
    EXPECT_EQ(pin().finishCalls, 1);
  } else {
    EXPECT_GE(pin().tearDownCalls, 1);
    EXPECT_EQ(pin().finishCalls, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, NegotiationTest, ::testing::ValuesIn(kNegotiationCases), RowName());

TEST_F(PinBaseTest, TypeWithNullSubtypeButFormatTypeIsComplete) {
  peer.Propose(A);
  MediaTypeValue type = MakeType(S, GUID_NULL, FORMAT_None);
  EXPECT_EQ(pin().Connect(&peer, type.Get()), S_OK);
  EXPECT_EQ(peer.enumMediaTypesCalls, 0);
  EXPECT_EQ(pin().proposedTypeCalls, 0);
  EXPECT_EQ(pin().checkedMajorTypes, std::vector<GUID>{S});
  EXPECT_EQ(pin().lastFinishPeer, static_cast<IPin*>(&peer));
  ExpectConnected(true);
}

// --- A complete type: its outcome is returned unchanged -------------------------------

TEST_P(CompleteTypeTest, OutcomeIsReturnedUnchanged) { Run(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, CompleteTypeTest,
                         ::testing::ValuesIn(RowsWhereFormatCopy(kCompleteCases, kFormatCopied)),
                         RowName());

// A handshake that succeeds with a code other than S_OK still connects the pin: the walk
// over proposed types ends there, without a second ReceiveConnection or a second
// reference on the peer.
TEST_F(PinBaseTest, AnySuccessOfTheHandshakeEndsTheTypeWalk) {
  struct {
    HRESULT receive;
    HRESULT finish;
  } const rows[] = {{S_FALSE, S_OK}, {S_OK, S_FALSE}};
  peer.Propose(A);
  peer.Propose(B);
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << std::hex << row.receive << " " << row.finish);
    peer.receiveCalls = 0;
    peer.receive = [&row](const AM_MEDIA_TYPE&) { return row.receive; };
    pin().finishResult = row.finish;
    EXPECT_EQ(pin().Connect(&peer, nullptr), S_OK);
    EXPECT_EQ(peer.receiveCalls, 1);
    ExpectConnected(true);
    EXPECT_EQ(pin().CurrentType()->majortype, A);
    EXPECT_EQ(peer.RefCount(), 2);  // the test's and the pin's
    DisconnectBoth(pin(), peer);
    EXPECT_EQ(peer.RefCount(), 1);
  }
}

// --- Entry conditions ----------------------------------------------------------------

// The entry checks of Connect and ReceiveConnection come in a fixed order: null pointers,
// then an existing connection, then the filter's state; each row fails more than one of
// them and must be refused by the first, with nothing called.
TEST_F(PinBaseTest, EntryChecksComeInOrder) {
  enum Entry { kConnect, kReceive };
  struct {
    Entry entry;
    bool connected;
    bool nullPin;
    bool nullType;
    HRESULT expected;
  } const rows[] = {
      {kConnect, true, true, false, E_POINTER},
      {kConnect, true, false, false, VFW_E_ALREADY_CONNECTED},
      {kConnect, false, false, false, VFW_E_NOT_STOPPED},
      {kReceive, true, true, false, E_POINTER},
      {kReceive, true, false, true, E_POINTER},
      {kReceive, true, false, false, VFW_E_ALREADY_CONNECTED},
      {kReceive, false, false, false, VFW_E_NOT_STOPPED},
  };
  MediaTypeValue type = CompleteType();
  for (const auto& row : rows) {
    SCOPED_TRACE(&row - rows);
    filter->ForceState(State_Stopped);
    if (row.connected) ConnectPin(pin(), peer);
    filter->ForceState(State_Running);
    pin().checkedMajorTypes.clear();
    pin().tearDownCalls = 0;
    PeerPin other;
    IPin* target = row.nullPin ? nullptr : &other;
    const AM_MEDIA_TYPE* offered = row.nullType ? nullptr : type.Get();
    EXPECT_EQ(row.entry == kConnect ? pin().Connect(target, offered)
                                    : pin().ReceiveConnection(target, offered),
              row.expected);
    EXPECT_EQ(other.receiveCalls, 0);
    EXPECT_EQ(other.enumMediaTypesCalls, 0);
    EXPECT_TRUE(pin().checkedMajorTypes.empty());
    EXPECT_EQ(pin().tearDownCalls, 0);
    EXPECT_EQ(other.RefCount(), 1);
    ExpectConnected(row.connected);
    filter->ForceState(State_Stopped);
    if (row.connected) DisconnectBoth(pin(), peer);
  }
}

TEST_F(PinBaseTest, NothingHappensUnlessTheFilterIsStopped) {
  peer.Propose(A);
  MediaTypeValue type = CompleteType();
  for (FILTER_STATE state : {State_Paused, State_Running}) {
    filter->ForceState(state);
    EXPECT_EQ(pin().Connect(&peer, nullptr), VFW_E_NOT_STOPPED);
    EXPECT_EQ(pin().Connect(&peer, type.Get()), VFW_E_NOT_STOPPED);
    EXPECT_EQ(pin().ReceiveConnection(&peer, type.Get()), VFW_E_NOT_STOPPED);
    EXPECT_EQ(pin().Disconnect(), VFW_E_NOT_STOPPED);
  }
  EXPECT_EQ(peer.enumMediaTypesCalls, 0);
  EXPECT_EQ(peer.receiveCalls, 0);
  EXPECT_TRUE(pin().checkedMajorTypes.empty());
  EXPECT_EQ(pin().tearDownCalls, 0);

  // A connected pin cannot be disconnected while the filter runs either.
  filter->ForceState(State_Stopped);
  ConnectPin(pin(), peer);
  filter->ForceState(State_Running);
  EXPECT_EQ(pin().Disconnect(), VFW_E_NOT_STOPPED);
  ExpectConnected(true);
}

TEST_F(PinBaseTest, ConnectedPinRefusesAnotherConnection) {
  ConnectPin(pin(), peer);
  PeerPin other;
  MediaTypeValue type = CompleteType();
  EXPECT_EQ(pin().Connect(&other, type.Get()), VFW_E_ALREADY_CONNECTED);
  EXPECT_EQ(pin().ReceiveConnection(&other, type.Get()), VFW_E_ALREADY_CONNECTED);
  EXPECT_EQ(other.receiveCalls, 0);
  EXPECT_EQ(other.RefCount(), 1);
  ExpectConnected(true);
}

// A type announcing a format block it does not carry cannot be copied: both ways of
// connecting refuse it before anything is adopted.
TEST_F(PinBaseTest, TypeWithoutItsFormatBlockIsRefused) {
  MediaTypeValue type = CompleteType();
  AM_MEDIA_TYPE missing = *type;
  missing.cbFormat = 16;
  missing.pbFormat = nullptr;
  missing.pUnk = nullptr;
  ScriptAttempt(S_OK, S_OK, kFormatCopied);
  EXPECT_EQ(pin().Connect(&peer, &missing), E_POINTER);
  EXPECT_EQ(pin().ReceiveConnection(&peer, &missing), E_POINTER);
  EXPECT_FALSE(pin().IsConnected());
  EXPECT_EQ(peer.RefCount(), 1);
}

// A type lacking its format block that the peer's own enumerator hands out during the type
// walk is only a type not taken: the walk goes on to the next one, and a walk that finds
// nothing else ends with the neutral VFW_E_NO_ACCEPTABLE_TYPES. The pattern row makes the
// walk compare format blocks; the pin never reads the block that is not there.
struct LackingFormatCase {
  const char* name;
  bool withPattern;    // Connect is given a partial type naming the format type and size
  bool goodTypeAfter;  // the peer proposes a whole type after the lacking one
  HRESULT expected;
};

inline void PrintTo(const LackingFormatCase& row, std::ostream* out) { *out << row.name; }

const LackingFormatCase kLackingFormatCases[] = {
    {"NextTypeConnects", false, true, S_OK},
    {"NextTypeMatchingThePatternConnects", true, true, S_OK},
    {"NothingElseIsNeutral", false, false, VFW_E_NO_ACCEPTABLE_TYPES},
    {"NothingElseMatchingThePatternIsNeutral", true, false, VFW_E_NO_ACCEPTABLE_TYPES},
};

class LackingFormatTest : public PinBaseTest,
                          public ::testing::WithParamInterface<LackingFormatCase> {};

TEST_P(LackingFormatTest, PeerTypeLackingItsFormatBlockIsNotTaken) {
  const LackingFormatCase& row = GetParam();
  MediaTypeValue whole = TypeWithFormat(B);
  // Set in place: a copy of the value would not keep the announced size.
  peer.proposed.reserve(2);
  peer.proposed.push_back(MakeType(A, GUID_NULL, FORMAT_VideoInfo));
  peer.proposed.back()->cbFormat = whole->cbFormat;  // and pbFormat null
  if (row.goodTypeAfter) peer.proposed.push_back(whole);
  MediaTypeValue pattern;
  ASSERT_EQ(pattern.Assign(*whole), S_OK);
  pattern->majortype = GUID_NULL;  // partial: the walk enumerates and compares blocks

  EXPECT_EQ(pin().Connect(&peer, row.withPattern ? pattern.Get() : nullptr), row.expected);
  for (const MediaTypeValue& received : peer.receivedTypes) {
    EXPECT_EQ(received->majortype, B) << "only the whole type reaches the peer";
  }
  EXPECT_EQ(std::count(pin().checkedMajorTypes.begin(), pin().checkedMajorTypes.end(), A), 0);
  ExpectConnected(row.expected == S_OK);
  if (row.expected == S_OK) {
    EXPECT_TRUE(pin().CurrentType().FitsPattern(*whole));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LackingFormatTest, ::testing::ValuesIn(kLackingFormatCases),
                         RowName());

TEST_F(PinBaseTest, NullPointersAreRefusedFirst) {
  MediaTypeValue type = CompleteType();
  EXPECT_EQ(pin().Connect(nullptr, type.Get()), E_POINTER);
  EXPECT_EQ(pin().ReceiveConnection(nullptr, type.Get()), E_POINTER);
  EXPECT_EQ(pin().ReceiveConnection(&peer, nullptr), E_POINTER);
  EXPECT_EQ(pin().ConnectedTo(nullptr), E_POINTER);
  EXPECT_EQ(pin().ConnectionMediaType(nullptr), E_POINTER);
  EXPECT_EQ(pin().QueryPinInfo(nullptr), E_POINTER);
  EXPECT_EQ(pin().QueryDirection(nullptr), E_POINTER);
  EXPECT_EQ(pin().QueryId(nullptr), E_POINTER);
  EXPECT_EQ(pin().QueryAccept(nullptr), E_POINTER);
  EXPECT_EQ(pin().EnumMediaTypes(nullptr), E_POINTER);
  EXPECT_EQ(pin().QueryInterface(IID_IPin, nullptr), E_POINTER);
  EXPECT_EQ(pin().tearDownCalls, 0);
}

// --- Receiving a connection ----------------------------------------------------------

TEST_P(ReceiveTest, ReceiveConnectionChecksThenAdopts) { Run(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, ReceiveTest,
                         ::testing::ValuesIn(RowsWhereFormatCopy(kReceiveCases, kFormatCopied)),
                         RowName());

// After a failed handshake the two sides undo in different orders: the connecting pin
// tears down while it still holds the peer (and Connect then tears down once more,
// unconnected); the receiving pin lets the connector go before it tears down.
TEST_F(PinBaseTest, FailedHandshakeTearsDownInEachSidesOrder) {
  enum Entry { kConnect, kReceive };
  struct {
    Entry entry;
    HRESULT receive;
    HRESULT finish;
    std::vector<bool> connectedAtTearDown;
  } const rows[] = {
      {kConnect, VFW_E_NO_TRANSPORT, S_OK, {true, false}},
      {kConnect, S_OK, VFW_E_NO_TRANSPORT, {true, false}},
      {kReceive, S_OK, VFW_E_NO_TRANSPORT, {false}},
  };
  MediaTypeValue type = CompleteType();
  for (const auto& row : rows) {
    SCOPED_TRACE(&row - rows);
    pin().connectedAtTearDown.clear();
    peer.receive = [&row](const AM_MEDIA_TYPE&) { return row.receive; };
    pin().finishResult = row.finish;
    EXPECT_EQ(row.entry == kConnect ? pin().Connect(&peer, type.Get())
                                    : pin().ReceiveConnection(&peer, type.Get()),
              VFW_E_NO_TRANSPORT);
    EXPECT_EQ(pin().connectedAtTearDown, row.connectedAtTearDown);
    ExpectConnected(false);
    EXPECT_EQ(peer.RefCount(), 1);
  }
}

// --- Disconnection and connection queries --------------------------------------------

TEST_F(PinBaseTest, DisconnectReleasesThePeerButKeepsTheType) {
  IPin* connected = reinterpret_cast<IPin*>(&peer);
  EXPECT_EQ(pin().Disconnect(), S_FALSE);
  EXPECT_EQ(pin().ConnectedTo(&connected), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(connected, nullptr);

  ConnectPin(pin(), peer);
  EXPECT_EQ(peer.RefCount(), 2);
  EXPECT_EQ(pin().ConnectedTo(&connected), S_OK);
  EXPECT_EQ(connected, static_cast<IPin*>(&peer));
  EXPECT_EQ(peer.RefCount(), 3);
  connected->Release();

  // A teardown that fails keeps the connection.
  pin().tearDownResult = E_UNEXPECTED;
  EXPECT_EQ(pin().Disconnect(), E_UNEXPECTED);
  ExpectConnected(true);

  pin().tearDownResult = S_OK;
  EXPECT_EQ(pin().Disconnect(), S_OK);
  EXPECT_EQ(peer.RefCount(), 1);
  EXPECT_EQ(pin().ConnectedTo(&connected), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(connected, nullptr);
  EXPECT_EQ(pin().CurrentType()->majortype, MEDIATYPE_Stream);
  EXPECT_EQ(pin().Disconnect(), S_FALSE);
}

TEST_F(PinBaseTest, ConnectionMediaTypeCopiesTheAgreedType) {
  AM_MEDIA_TYPE out;
  std::memset(&out, 0xCD, sizeof out);
  EXPECT_EQ(pin().ConnectionMediaType(&out), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(out.majortype, GUID_NULL);
  EXPECT_EQ(out.bFixedSizeSamples, TRUE);
  EXPECT_EQ(out.lSampleSize, 1u);
  EXPECT_EQ(out.cbFormat, 0u);
  EXPECT_EQ(out.pUnk, nullptr);

  TestClock unknown;  // any object serves as the type's pUnk
  {
    MediaTypeValue type = TypeWithFormat(C);
    type->pUnk = &unknown;
    unknown.AddRef();
    ASSERT_EQ(pin().Connect(&peer, type.Get()), S_OK);
    peer.receivedTypes.clear();
  }
  EXPECT_EQ(unknown.RefCount(), 2);  // the test's own and the connection type's

  ASSERT_EQ(pin().ConnectionMediaType(&out), S_OK);
  EXPECT_EQ(out.majortype, C);
  EXPECT_EQ(out.formattype, FORMAT_VideoInfo);
  ASSERT_EQ(out.cbFormat, 4u);
  EXPECT_NE(out.pbFormat, pin().CurrentType()->pbFormat);
  EXPECT_EQ(std::memcmp(out.pbFormat, pin().CurrentType()->pbFormat, 4), 0);
  EXPECT_EQ(out.pUnk, static_cast<IUnknown*>(&unknown));
  EXPECT_EQ(unknown.RefCount(), 3);
  ReleaseMediaTypeContents(&out);
  EXPECT_EQ(unknown.RefCount(), 2);

  // The connection type is dropped when another one is adopted.
  DisconnectBoth(pin(), peer);
  MediaTypeValue empty;
  ASSERT_EQ(pin().AdoptType(empty.Get()), S_OK);
  EXPECT_EQ(unknown.RefCount(), 1);
}

// --- Queries ------------------------------------------------------------------------

TEST_F(PinBaseTest, QueryAcceptTurnsFailuresIntoSFalse) {
  struct {
    HRESULT check;
    HRESULT expected;
  } const rows[] = {
      {S_OK, S_OK},
      {S_FALSE, S_FALSE},
      {E_INVALIDARG, S_FALSE},
      {VFW_E_TYPE_NOT_ACCEPTED, S_FALSE},
      {E_OUTOFMEMORY, S_FALSE},
  };
  MediaTypeValue type = MakeType(A);
  for (const auto& row : rows) {
    pin().check = [&row](const AM_MEDIA_TYPE&) { return row.check; };
    EXPECT_EQ(pin().QueryAccept(type.Get()), row.expected) << std::hex << row.check;
  }
}

TEST_F(PinBaseTest, QueryPinInfoNamesTheFilterWithAReference) {
  std::basic_string<WCHAR> longName(130, WCHAR('p'));
  longName[126] = WCHAR('x');
  longName[127] = WCHAR('y');
  TestFilter* other = TestFilter::CreateNamed({longName.c_str()}, PINDIR_INPUT);
  ComPtr<IBaseFilter> otherHeld = TestFilter::Hold(other);

  PIN_INFO info;
  ASSERT_EQ(other->Pin(0).QueryPinInfo(&info), S_OK);
  EXPECT_EQ(info.pFilter, static_cast<IBaseFilter*>(other));
  EXPECT_EQ(info.dir, PINDIR_INPUT);
  EXPECT_EQ(std::basic_string<WCHAR>(info.achName), longName.substr(0, 127));
  EXPECT_EQ(other->ReferenceCount(), 2);
  info.pFilter->Release();

  PIN_DIRECTION direction = PINDIR_INPUT;
  EXPECT_EQ(pin().QueryDirection(&direction), S_OK);
  EXPECT_EQ(direction, PINDIR_OUTPUT);
}

TEST_F(PinBaseTest, QueryIdCopiesTheNameIntoTaskMemory) {
  LPWSTR id = nullptr;
  ASSERT_EQ(pin().QueryId(&id), S_OK);
  EXPECT_EQ(Text(id), OLESTR("Pin0"));
  EXPECT_NE(id, pin().Name());
  CoTaskMemFree(id);
}

TEST_F(PinBaseTest, UnnamedPinHasTheEmptyIdentifier) {
  TestFilter* other = TestFilter::CreateNamed({nullptr});
  ComPtr<IBaseFilter> otherHeld = TestFilter::Hold(other);
  ScriptedPin& unnamed = other->Pin(0);
  EXPECT_EQ(unnamed.Name(), nullptr);

  LPWSTR id = nullptr;
  ASSERT_EQ(unnamed.QueryId(&id), S_OK);
  EXPECT_EQ(Text(id), OLESTR(""));
  CoTaskMemFree(id);
  PIN_INFO info;
  ASSERT_EQ(unnamed.QueryPinInfo(&info), S_OK);
  EXPECT_EQ(info.achName[0], 0);
  info.pFilter->Release();

  // The identifier it reports finds it again.
  IPin* found = nullptr;
  ASSERT_EQ(otherHeld->FindPin(OLESTR(""), &found), S_OK);
  EXPECT_EQ(found, static_cast<IPin*>(&unnamed));
  found->Release();
}

TEST_F(PinBaseTest, NameThatCannotBeCopiedLeavesThePinUnnamed) {
  allocation_hooks::FailNth(1);
  TestFilter* other = TestFilter::CreateNamed({OLESTR("Lost")});
  ComPtr<IBaseFilter> otherHeld = TestFilter::Hold(other);
  EXPECT_EQ(other->Pin(0).Name(), nullptr);
}

TEST_F(PinBaseTest, PinInterfacesShareTheFilterCount) {
  struct {
    const IID* iid;
    void* expected;
  } const rows[] = {
      {&IID_IPin, static_cast<IPin*>(&pin())},
      {&IID_IQualityControl, static_cast<IQualityControl*>(&pin())},
      {&IID_IUnknown, pin().InnerAsUnknown()},
      {&IID_IBaseFilter, nullptr},
      {&IID_IEnumMediaTypes, nullptr},
  };
  for (const auto& row : rows) {
    void* got = &held;
    EXPECT_EQ(pin().QueryInterface(*row.iid, &got), row.expected ? S_OK : E_NOINTERFACE);
    EXPECT_EQ(got, row.expected);
    if (got != nullptr) {
      EXPECT_EQ(filter->ReferenceCount(), 2);
      EXPECT_EQ(pin().ReferenceCount(), 0);
      static_cast<IUnknown*>(got)->Release();
    }
  }
  IQualityControl* quality = &pin();
  EXPECT_EQ(quality->AddRef(), 2u);
  EXPECT_EQ(filter->ReferenceCount(), 2);
  EXPECT_EQ(quality->Release(), 1u);
}

TEST_F(PinBaseTest, BaseHooksAndStoredValues) {
  ScriptedPin& p = pin();
  EXPECT_EQ(p.TypeVersion(), 1);
  EXPECT_EQ(p.SegmentStart(), 0);
  EXPECT_EQ(p.SegmentStop(), 0x7FFFFFFFFFFFFFFFLL);
  EXPECT_EQ(p.SegmentRate(), 1.0);
  EXPECT_EQ(p.PinBase::EnterActive(), S_OK);
  EXPECT_EQ(p.PinBase::EnterStopped(), S_OK);
  EXPECT_EQ(p.PinBase::EnterRunning(5), S_OK);
  EXPECT_EQ(p.PinBase::TearDownConnection(), S_OK);
  EXPECT_EQ(p.PinBase::FinishConnection(&peer), S_OK);
  EXPECT_FALSE(p.IsConnected());

  // The direction check refuses only a peer that reports the same direction.
  peer.direction = PINDIR_OUTPUT;
  EXPECT_EQ(p.ValidatePeer(&peer), VFW_E_INVALID_DIRECTION);
  peer.queryDirectionResult = E_NOTIMPL;
  EXPECT_EQ(p.ValidatePeer(&peer), S_OK);
  peer.queryDirectionResult = S_OK;
  peer.direction = PINDIR_INPUT;
  EXPECT_EQ(p.ValidatePeer(&peer), S_OK);

  EXPECT_EQ(p.NewSegment(-5, 500, 2.5), S_OK);
  EXPECT_EQ(p.SegmentStart(), -5);
  EXPECT_EQ(p.SegmentStop(), 500);
  EXPECT_EQ(p.SegmentRate(), 2.5);

  EXPECT_EQ(p.SetSink(&p), S_OK);
  EXPECT_EQ(p.QualitySink().Get(), static_cast<IQualityControl*>(&p));
  EXPECT_EQ(filter->ReferenceCount(), 1);  // no reference on the sink
  EXPECT_EQ(p.SetSink(nullptr), S_OK);
  EXPECT_EQ(p.QualitySink().Get(), nullptr);

  Quality quality = {Famine, 500, 10, 20};
  EXPECT_EQ(p.Notify(held.Get(), quality), E_NOTIMPL);
  EXPECT_EQ(p.EndOfStream(), S_OK);
  IPin* internal[1] = {reinterpret_cast<IPin*>(&peer)};
  ULONG count = 1;
  EXPECT_EQ(p.QueryInternalConnections(internal, &count), E_NOTIMPL);
  EXPECT_EQ(internal[0], static_cast<IPin*>(&peer));
  EXPECT_EQ(count, 1u);
}

TEST_F(PinBaseTest, EnumMediaTypesReportsAllocationFailure) {
  IEnumMediaTypes* types = reinterpret_cast<IEnumMediaTypes*>(&held);
  allocation_hooks::FailNth(1);
  EXPECT_EQ(pin().EnumMediaTypes(&types), E_OUTOFMEMORY);
  EXPECT_EQ(types, nullptr);
}

TEST_F(PinBaseTest, FilterReleasedWhileItsPinIsConnectedGivesThePeerBack) {
  PeerPin other;
  TestFilter* doomed = TestFilter::Create(1);
  ConnectPin(doomed->Pin(0), other);
  EXPECT_EQ(other.RefCount(), 2);
  // The peer lets go of its side only; the filter's last reference then goes.
  EXPECT_EQ(other.Disconnect(), S_OK);
  EXPECT_EQ(static_cast<IBaseFilter*>(doomed)->Release(), 0u);
  EXPECT_EQ(other.RefCount(), 1);
}

// ConnectedTo reads the peer under the lock: while one thread connects and disconnects,
// another asking for the peer gets either none or the peer with a reference added (a
// sanitizer sees any race on the field).
TEST_F(PinBaseTest, ConnectedToWhileAnotherThreadConnectsAndDisconnects) {
  // The connecting thread keeps going for as long as the other thread asks.
  const int kQueries = 4000;
  std::atomic<int> queries{0};
  std::thread connector([&] {
    MediaTypeValue type = CompleteType();
    while (queries.load() < kQueries) {
      EXPECT_EQ(pin().Connect(&peer, type.Get()), S_OK);
      EXPECT_EQ(pin().Disconnect(), S_OK);
      EXPECT_EQ(peer.Disconnect(), S_OK);
    }
  });
  for (; queries.load() < kQueries; ++queries) {
    IPin* connected = nullptr;
    HRESULT hr = pin().ConnectedTo(&connected);
    if (hr == S_OK) {
      EXPECT_EQ(connected, static_cast<IPin*>(&peer));
      connected->Release();
    } else {
      EXPECT_EQ(hr, VFW_E_NOT_CONNECTED);
      EXPECT_EQ(connected, nullptr);
    }
  }
  connector.join();
  EXPECT_EQ(peer.RefCount(), 1);
}

// Connection and state changes share the filter's lock: while another thread keeps
// running and stopping the filter, every Connect and Disconnect either completes or is
// refused because the filter is not stopped, and nothing is left half connected.
TEST_F(PinBaseTest, ConnectionIsSerialisedWithStateChanges) {
  const int kRounds = 300;
  std::atomic<bool> done{false};
  std::thread states([&] {
    while (!done.load()) {
      EXPECT_EQ(held->Run(0), S_OK);
      EXPECT_EQ(held->Pause(), S_OK);
      EXPECT_EQ(held->Stop(), S_OK);
    }
  });
  MediaTypeValue type = CompleteType();
  int connections = 0;
  for (int round = 0; round < kRounds; ++round) {
    HRESULT hr = pin().Connect(&peer, type.Get());
    ASSERT_TRUE(hr == S_OK || hr == VFW_E_NOT_STOPPED) << std::hex << hr;
    if (hr != S_OK) continue;
    ++connections;
    while ((hr = pin().Disconnect()) == VFW_E_NOT_STOPPED) {
    }
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(peer.Disconnect(), S_OK);
  }
  done.store(true);
  states.join();
  EXPECT_EQ(pin().finishCalls, connections);
  EXPECT_FALSE(pin().IsConnected());
  EXPECT_EQ(peer.RefCount(), 1);
}

}  // namespace

}  // namespace streampull
