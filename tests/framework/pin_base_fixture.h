// The pin base tests' fixture: a test filter's one output pin, a peer to connect it to,
// distinguishable media types and the tables of connection outcomes.
#pragma once

#include <atomic>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/pin_base.h"
#include "framework_fixture.h"
#include "support/peer_pin.h"
#include "support/platform_faults.h"
#include "support/row_name.h"
#include "support/test_clock.h"
#include "support/test_filter.h"

namespace streampull {

// Major types that tell proposals apart.
PLATFORM_DEFINE_GUID(MEDIATYPE_TestA, 0xa0000001, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8);
PLATFORM_DEFINE_GUID(MEDIATYPE_TestB, 0xb0000002, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8);
PLATFORM_DEFINE_GUID(MEDIATYPE_TestC, 0xc0000003, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8);
PLATFORM_DEFINE_GUID(MEDIATYPE_TestD, 0xd0000004, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8);
inline const GUID& A = MEDIATYPE_TestA;
inline const GUID& B = MEDIATYPE_TestB;
inline const GUID& C = MEDIATYPE_TestC;
inline const GUID& D = MEDIATYPE_TestD;
inline const GUID& S = MEDIATYPE_Stream;

using Script = std::vector<std::pair<GUID, HRESULT>>;

inline HRESULT Lookup(const Script& script, const GUID& major) {
  for (const auto& entry : script) {
    if (entry.first == major) return entry.second;
  }
  return S_OK;
}

// A type with a 4-byte format block, so that copying it needs task memory.
inline MediaTypeValue TypeWithFormat(const GUID& major) {
  MediaTypeValue type = MakeType(major, GUID_NULL, FORMAT_VideoInfo);
  type->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(4));
  type->cbFormat = 4;
  for (BYTE i = 0; i < 4; ++i) type->pbFormat[i] = static_cast<BYTE>(0xA0 + i);
  return type;
}

// Makes the next task memory allocation fail (defined by the program that runs the rows
// which need it).
void FailNextTaskAllocation();

// Whether AdoptType's copy of the type's format block finds task memory in a row.
enum FormatCopy { kFormatCopied, kFormatCopyFails };

// One output pin of a test filter and a peer to connect it to. Every test leaves with
// both sides unconnected and every reference given back.
class PinBaseTest : public OnePinFilterTest {
 protected:
  void TearDown() override {
    filter->ForceState(State_Stopped);
    pin().tearDownResult = S_OK;
    pin().Disconnect();
    peer.Disconnect();
    EXPECT_EQ(peer.RefCount(), 1) << "a reference on the peer was kept";
    OnePinFilterTest::TearDown();
  }

  void ScriptCheck(const Script& script) {
    pin().check = [script](const AM_MEDIA_TYPE& type) { return Lookup(script, type.majortype); };
  }
  void ScriptReceive(const Script& script) {
    peer.receive = [script](const AM_MEDIA_TYPE& type) { return Lookup(script, type.majortype); };
  }
  // Scripts the pin's side of one connection attempt: the answer of CheckProposedType and
  // of FinishConnection, and whether copying the type's format block finds task memory.
  void ScriptAttempt(HRESULT check, HRESULT finish, FormatCopy formatCopy) {
    pin().check = [check](const AM_MEDIA_TYPE&) { return check; };
    pin().finishResult = finish;
    if (formatCopy == kFormatCopyFails) FailNextTaskAllocation();
  }
  // Both sides agree on being connected to each other (or both are not).
  void ExpectConnected(bool connected) {
    EXPECT_EQ(pin().IsConnected(), connected);
    EXPECT_EQ(pin().Peer().Get(), connected ? static_cast<IPin*>(&peer) : nullptr);
    EXPECT_EQ(peer.connector, connected ? static_cast<IPin*>(&pin()) : nullptr);
  }

  PeerPin peer;
};

// --- Negotiation over proposed types -------------------------------------------------

// The peer's side of a negotiation: what it proposes, how its ReceiveConnection answers
// each major type, and how its other calls answer.
struct PeerSide {
  std::vector<GUID> proposes = {};
  Script receive = {};  // ReceiveConnection by major type (default S_OK)
  PIN_DIRECTION direction = PINDIR_INPUT;
  HRESULT queryDirection = S_OK;  // QueryDirection's answer
  HRESULT enumTypes = S_OK;       // EnumMediaTypes' answer
  HRESULT enumReset = S_OK;       // its enumerator's Reset answer
};

// This pin's side: what it proposes, how CheckProposedType answers each major type,
// whether its own type enumerator can be created, and the partial type Connect is given.
struct OwnSide {
  std::vector<GUID> proposes = {};
  Script check = {};  // CheckProposedType by major type (default S_OK)
  bool enumeratorFails = false;
  const GUID* pattern = nullptr;  // Connect with a partial type of this major type, or none
};

struct NegotiationOutcome {
  HRESULT result;              // Connect's answer
  std::vector<GUID> checked;   // types given to CheckProposedType, in order
  const GUID* connectedMajor;  // the type connected with, or null (left unconnected)
};

// A row: name, the peer, this pin, then what Connect must come to.
struct NegotiationCase {
  const char* name;
  PeerSide peer;
  OwnSide own;
  NegotiationOutcome expected;
};

inline void PrintTo(const NegotiationCase& row, std::ostream* out) { *out << row.name; }

// clang-format off
const NegotiationCase kNegotiationCases[] = {
    {"PeerTypesFirstThenOwn",
     {{A, B}},
     {{C}, {{A, E_FAIL}, {B, E_FAIL}}},
     {S_OK, {A, B, C}, &C}},
    {"FirstFullHandshakeWins",
     {{A, B}, {{A, VFW_E_TYPE_NOT_ACCEPTED}}},
     {{C}},
     {S_OK, {A, B}, &B}},
    {"PartialTypeFiltersProposals",
     {{A, S, B}},
     {{C}, {}, false, &S},
     {S_OK, {S}, &S}},
    {"PartialTypeMatchingNothing",
     {{A}},
     {{B}, {}, false, &D},
     {VFW_E_NO_ACCEPTABLE_TYPES, {}, nullptr}},
    {"NeutralRejectionsOnly",
     {{A, B}},
     {{C}, {{A, E_FAIL}, {B, S_FALSE}, {C, E_INVALIDARG}}},
     {VFW_E_NO_ACCEPTABLE_TYPES, {A, B, C}, nullptr}},
    {"NeutralPeerRefusalsOnly",
     {{A, B}, {{A, E_FAIL}, {B, E_INVALIDARG}, {C, VFW_E_TYPE_NOT_ACCEPTED}}},
     {{C}},
     {VFW_E_NO_ACCEPTABLE_TYPES, {A, B, C}, nullptr}},
    {"LastPassOverwritesKeptFailure",
     {{A}, {{A, E_OUTOFMEMORY}}},
     {{}},
     {VFW_E_NO_ACCEPTABLE_TYPES, {A}, nullptr}},
    {"FirstRealFailureOfLastPass",
     {{A}, {{A, E_OUTOFMEMORY}, {B, E_FAIL}, {C, VFW_E_WRONG_STATE}, {D, E_UNEXPECTED}}},
     {{B, C, D}},
     {VFW_E_WRONG_STATE, {A, B, C, D}, nullptr}},
    {"RealCheckFailureIsKept",
     {{}, {{B, E_FAIL}}},
     {{A, B}, {{A, VFW_E_INVALIDMEDIATYPE}}},
     {VFW_E_INVALIDMEDIATYPE, {A, B}, nullptr}},
    {"OwnEnumeratorUnavailable",
     {{A, B}, {{A, E_FAIL}, {B, E_OUTOFMEMORY}}},
     {{C}, {}, true},
     {E_OUTOFMEMORY, {A, B}, nullptr}},
    {"PeerEnumeratorUnavailable",
     {{A}, {}, PINDIR_INPUT, S_OK, E_NOTIMPL},
     {{C}},
     {S_OK, {C}, &C}},
    {"NoEnumeratorAtAll",
     {{A}, {}, PINDIR_INPUT, S_OK, E_NOTIMPL},
     {{C}, {}, true},
     {VFW_E_NO_ACCEPTABLE_TYPES, {}, nullptr}},
    {"ResetFailureIsKept",
     {{A}, {}, PINDIR_INPUT, S_OK, S_OK, E_UNEXPECTED},
     {{C}, {}, true},
     {E_UNEXPECTED, {}, nullptr}},
    {"NeutralResetFailure",
     {{A}, {}, PINDIR_INPUT, S_OK, S_OK, E_FAIL},
     {{C}, {}, true},
     {VFW_E_NO_ACCEPTABLE_TYPES, {}, nullptr}},
    {"OutputToOutput",
     {{A}, {}, PINDIR_OUTPUT},
     {{B}},
     {VFW_E_INVALID_DIRECTION, {}, nullptr}},
    {"PeerDirectionUnknown",
     {{A}, {}, PINDIR_OUTPUT, E_NOTIMPL},
     {{}},
     {S_OK, {A}, &A}},
};
// clang-format on

class NegotiationTest : public PinBaseTest,
                        public ::testing::WithParamInterface<NegotiationCase> {};

struct CompleteCase {
  const char* name;
  HRESULT check;
  HRESULT receive;
  HRESULT finish;
  FormatCopy formatCopy;
  HRESULT expected;
  int receiveCalls;
  int peerDisconnects;
};

inline void PrintTo(const CompleteCase& row, std::ostream* out) { *out << row.name; }

inline const CompleteCase kCompleteCases[] = {
    {"Accepted", S_OK, S_OK, S_OK, kFormatCopied, S_OK, 1, 0},
    {"CheckFails", E_FAIL, S_OK, S_OK, kFormatCopied, VFW_E_TYPE_NOT_ACCEPTED, 0, 0},
    {"CheckInvalidArg", E_INVALIDARG, S_OK, S_OK, kFormatCopied, VFW_E_TYPE_NOT_ACCEPTED, 0, 0},
    {"CheckSuccessCode", S_FALSE, S_OK, S_OK, kFormatCopied, VFW_E_TYPE_NOT_ACCEPTED, 0, 0},
    {"CheckSpecificFailure", VFW_E_INVALIDMEDIATYPE, S_OK, S_OK, kFormatCopied,
     VFW_E_INVALIDMEDIATYPE, 0, 0},
    {"PeerRefusesNeutrally", S_OK, E_FAIL, S_OK, kFormatCopied, E_FAIL, 1, 0},
    {"PeerRefuses", S_OK, VFW_E_NO_TRANSPORT, S_OK, kFormatCopied, VFW_E_NO_TRANSPORT, 1, 0},
    {"AdoptTypeFails", S_OK, S_OK, S_OK, kFormatCopyFails, E_OUTOFMEMORY, 0, 0},
    {"FinishFailsAfterPeerAccepted", S_OK, S_OK, VFW_E_NO_TRANSPORT, kFormatCopied,
     VFW_E_NO_TRANSPORT, 1, 1},
};

class CompleteTypeTest : public PinBaseTest, public ::testing::WithParamInterface<CompleteCase> {
 protected:
  void Run(const CompleteCase& row) {
    MediaTypeValue type = TypeWithFormat(A);
    peer.receive = [&row](const AM_MEDIA_TYPE&) { return row.receive; };
    ScriptAttempt(row.check, row.finish, row.formatCopy);

    EXPECT_EQ(pin().Connect(&peer, type.Get()), row.expected);
    EXPECT_EQ(peer.receiveCalls, row.receiveCalls);
    EXPECT_EQ(peer.disconnectCalls, row.peerDisconnects);
    ExpectConnected(row.expected == S_OK);
    if (row.expected == S_OK) {
      EXPECT_TRUE(pin().CurrentType().FitsPattern(*type));
      EXPECT_EQ(pin().tearDownCalls, 0);
    } else {
      // Once in the failed attempt and once more by Connect.
      EXPECT_EQ(pin().tearDownCalls, 2);
    }
  }
};

struct ReceiveCase {
  const char* name;
  PIN_DIRECTION connectorDirection;
  HRESULT check;
  HRESULT finish;
  FormatCopy formatCopy;
  HRESULT expected;
  int tearDownCalls;
};

inline void PrintTo(const ReceiveCase& row, std::ostream* out) { *out << row.name; }

inline const ReceiveCase kReceiveCases[] = {
    {"Accepted", PINDIR_INPUT, S_OK, S_OK, kFormatCopied, S_OK, 0},
    {"SameDirection", PINDIR_OUTPUT, S_OK, S_OK, kFormatCopied, VFW_E_INVALID_DIRECTION, 1},
    // The connecting pin is judged before the type: a caller offering both wrong learns
    // about the direction.
    {"SameDirectionAndTypeRefused", PINDIR_OUTPUT, E_FAIL, S_OK, kFormatCopied,
     VFW_E_INVALID_DIRECTION, 1},
    {"CheckFails", PINDIR_INPUT, E_FAIL, S_OK, kFormatCopied, VFW_E_TYPE_NOT_ACCEPTED, 1},
    {"CheckInvalidArg", PINDIR_INPUT, E_INVALIDARG, S_OK, kFormatCopied, VFW_E_TYPE_NOT_ACCEPTED,
     1},
    {"CheckSuccessCode", PINDIR_INPUT, S_FALSE, S_OK, kFormatCopied, VFW_E_TYPE_NOT_ACCEPTED, 1},
    {"CheckSpecificFailure", PINDIR_INPUT, VFW_E_INVALIDSUBTYPE, S_OK, kFormatCopied,
     VFW_E_INVALIDSUBTYPE, 1},
    {"AdoptTypeFails", PINDIR_INPUT, S_OK, S_OK, kFormatCopyFails, E_OUTOFMEMORY, 1},
    {"FinishFails", PINDIR_INPUT, S_OK, E_UNEXPECTED, kFormatCopied, E_UNEXPECTED, 1},
};

class ReceiveTest : public PinBaseTest, public ::testing::WithParamInterface<ReceiveCase> {
 protected:
  void Run(const ReceiveCase& row) {
    peer.direction = row.connectorDirection;
    MediaTypeValue type = TypeWithFormat(B);
    ScriptAttempt(row.check, row.finish, row.formatCopy);

    EXPECT_EQ(pin().ReceiveConnection(&peer, type.Get()), row.expected);
    EXPECT_EQ(pin().tearDownCalls, row.tearDownCalls);
    EXPECT_EQ(pin().IsConnected(), row.expected == S_OK);
    EXPECT_EQ(peer.RefCount(), row.expected == S_OK ? 2 : 1);
    if (row.expected == S_OK) {
      EXPECT_EQ(pin().lastFinishPeer, static_cast<IPin*>(&peer));
      EXPECT_TRUE(pin().CurrentType().FitsPattern(*type));
    }
  }
};

// The rows of a table whose format block copy goes as `formatCopy` says. The rows where it
// fails need the stand-in's forced failures; the others run everywhere.
template <class Row, size_t N>
std::vector<Row> RowsWhereFormatCopy(const Row (&rows)[N], FormatCopy formatCopy) {
  std::vector<Row> chosen;
  for (const Row& row : rows) {
    if (row.formatCopy == formatCopy) chosen.push_back(row);
  }
  return chosen;
}

}  // namespace streampull
