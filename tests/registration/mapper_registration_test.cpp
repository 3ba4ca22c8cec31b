// Handing filter registration records to the filter mappers: call order and
// arguments against recording doubles, and the entries the platform's mappers keep.
#include "registration/mapper_registration.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <string>
#include <vector>

#include "mapper_test_record.h"
#include "support/recording_filter_mapper.h"
#include "support/recording_filter_mapper2.h"

namespace streampull {

namespace {

using Methods = std::vector<std::string>;

const RegistrationAction kRegister = RegistrationAction::kRegister;
const RegistrationAction kUnregister = RegistrationAction::kUnregister;

// For both actions, each function answers a null record with S_FALSE, and neither recording double
// sees a call, so the null check comes before any mapper method is touched.
TEST(RegisterWithFilterMapper, NullRecordAnswersSFalseAndCallsNothing) {
  for (RegistrationAction action : {kRegister, kUnregister}) {
    RecordingFilterMapper2 mapper2;
    RecordingFilterMapper mapper;
    EXPECT_EQ(S_FALSE, RegisterWithFilterMapper2(nullptr, &mapper2, action));
    EXPECT_EQ(S_FALSE, RegisterWithFilterMapper(nullptr, &mapper, action));
    EXPECT_TRUE(mapper2.Calls().empty());
    EXPECT_TRUE(mapper.Calls().empty());
  }
}

// A null mapper with a valid record gives E_POINTER. This is checked once for registering through
// the second mapper and once for unregistering through the first.
TEST(RegisterWithFilterMapper, NullMapperIsRefused) {
  EXPECT_EQ(E_POINTER, RegisterWithFilterMapper2(&kRecord, nullptr, kRegister));
  EXPECT_EQ(E_POINTER, RegisterWithFilterMapper(&kRecord, nullptr, kUnregister));
}

// Registering through the second mapper makes two calls, removing any old entry before writing the
// new one. Neither call gets a category or an instance. The record goes out as version 1 with
// kRecord's merit and its two pins.
TEST(RegisterWithFilterMapper2, RegistersOneVersion1RecordAfterUnregistering) {
  RecordingFilterMapper2 mapper;
  EXPECT_EQ(S_OK, RegisterWithFilterMapper2(&kRecord, &mapper, kRegister));
  ASSERT_EQ((Methods{"UnregisterFilter", "RegisterFilter"}), mapper.Methods());
  const MapperCall& unregister = mapper.Calls()[0];
  EXPECT_EQ(kFilter, unregister.filter);
  EXPECT_FALSE(unregister.categoryGiven);
  EXPECT_FALSE(unregister.instanceGiven);
  const MapperCall& reg = mapper.Calls()[1];
  EXPECT_EQ(kFilter, reg.filter);
  EXPECT_EQ(std::basic_string<WCHAR>(OLESTR("Test Source")), reg.name);
  EXPECT_FALSE(reg.monikerRequested);
  EXPECT_FALSE(reg.categoryGiven);
  EXPECT_FALSE(reg.instanceGiven);
  ASSERT_TRUE(reg.recordGiven);
  EXPECT_EQ(1u, reg.record.dwVersion);
  EXPECT_EQ(0x00400000u, reg.record.dwMerit);
  EXPECT_EQ(2u, reg.record.cPins);
  // Pointer equality proves that the pins reach the mapper without being copied or rebuilt.
  EXPECT_EQ(&kPins[0], reg.record.rgPins);  // the pin array is handed over unchanged
  // A count back at 1 shows that the function holds no reference to the mapper once it returns.
  EXPECT_EQ(1, mapper.RefCount());
}

// Each row gives the two scripted results and the status expected back. Unregistering makes one
// call and reports its status. Registering makes both calls even when the unregistration fails,
// and reports the registration's status. A not-found result from the final call becomes S_OK, and
// S_FALSE passes through unchanged.
TEST(RegisterWithFilterMapper2, StatusIsTheLastCallsWithNotFoundCountedAsSuccess) {
  struct Case {
    RegistrationAction action;
    HRESULT unregisterResult;
    HRESULT registerResult;
    HRESULT expected;
    size_t calls;
  };
  const Case cases[] = {
      {kUnregister, S_OK, S_OK, S_OK, 1},
      {kUnregister, kNotFound, S_OK, S_OK, 1},
      {kUnregister, E_ACCESSDENIED, S_OK, E_ACCESSDENIED, 1},
      {kRegister, E_ACCESSDENIED, S_OK, S_OK, 2},  // the unregistration is not consulted
      {kRegister, kNotFound, S_OK, S_OK, 2},
      {kRegister, S_OK, E_FAIL, E_FAIL, 2},
      {kRegister, S_OK, kNotFound, S_OK, 2},
      {kRegister, S_OK, S_FALSE, S_FALSE, 2},
  };
  for (const Case& c : cases) {
    RecordingFilterMapper2 mapper;
    mapper.SetResult("UnregisterFilter", c.unregisterResult);
    mapper.SetResult("RegisterFilter", c.registerResult);
    // The trace prints the action and both results in hex, so a failing row can be told apart from
    // the others.
    SCOPED_TRACE(testing::Message()
                 << (c.action == kRegister ? "registering" : "unregistering") << ", results 0x"
                 << std::hex << c.unregisterResult << " 0x" << c.registerResult);
    EXPECT_EQ(c.expected, RegisterWithFilterMapper2(&kRecord, &mapper, c.action));
    EXPECT_EQ(c.calls, mapper.Calls().size());
  }
}

// The first mapper receives the filter, then each pin followed by one call per media type. With
// Output's two types and Extra's one, that is 2 + (1 + 2) + (1 + 1) = 7 calls.
TEST(RegisterWithFilterMapper, RegistersFilterThenEachPinFollowedByItsTypes) {
  RecordingFilterMapper mapper;
  EXPECT_EQ(S_OK, RegisterWithFilterMapper(&kRecord, &mapper, kRegister));
  ASSERT_EQ((Methods{"UnregisterFilter", "RegisterFilter", "RegisterPin", "RegisterPinType",
                     "RegisterPinType", "RegisterPin", "RegisterPinType"}),
            mapper.Methods());
  const std::vector<MapperCall>& calls = mapper.Calls();
  // Every one of the seven calls carries the filter's CLSID, so each call is tied to its filter.
  for (const MapperCall& call : calls) EXPECT_EQ(kFilter, call.filter) << call.method;
  EXPECT_EQ(std::basic_string<WCHAR>(OLESTR("Test Source")), calls[1].name);
  EXPECT_EQ(0x00400000u, calls[1].merit);

  const MapperCall& output = calls[2];
  EXPECT_EQ(std::basic_string<WCHAR>(OLESTR("Output")), output.name);
  EXPECT_EQ(FALSE, output.rendered);
  EXPECT_EQ(TRUE, output.output);
  EXPECT_EQ(FALSE, output.zero);
  EXPECT_EQ(FALSE, output.many);
  // A connects-to filter given as &CLSID_NULL arrives as CLSID_NULL.
  EXPECT_EQ(CLSID_NULL, output.connectsToFilter);
  EXPECT_EQ(std::basic_string<WCHAR>(OLESTR("Input")), output.connectsToPin);
  EXPECT_EQ(std::basic_string<WCHAR>(OLESTR("Output")), calls[3].name);
  EXPECT_EQ(MEDIATYPE_Stream, calls[3].majorType);
  EXPECT_EQ(MEDIASUBTYPE_NULL, calls[3].subType);
  EXPECT_EQ(MEDIASUBTYPE_Avi, calls[4].subType);

  const MapperCall& extra = calls[5];
  EXPECT_EQ(std::basic_string<WCHAR>(OLESTR("Extra")), extra.name);
  EXPECT_EQ(TRUE, extra.rendered);
  EXPECT_EQ(FALSE, extra.output);
  EXPECT_EQ(TRUE, extra.zero);
  EXPECT_EQ(TRUE, extra.many);
  EXPECT_EQ(kConnectsTo, extra.connectsToFilter);
  // Extra's null connects-to pin name is recorded by the double as an empty string.
  EXPECT_TRUE(extra.connectsToPin.empty());
  EXPECT_EQ(std::basic_string<WCHAR>(OLESTR("Extra")), calls[6].name);
  EXPECT_EQ(MEDIATYPE_Audio, calls[6].majorType);
  EXPECT_EQ(GUID_NULL, calls[6].subType);  // a null type pointer stands for none
  EXPECT_EQ(1, mapper.RefCount());
}

// FailAt scripts one failure at a position in the seven-call sequence. A failing UnregisterFilter
// at position 0 is ignored, so all seven calls still run. A failure at any later position k stops
// the sequence after k + 1 calls and is returned, except that not-found is returned as S_OK.
TEST(RegisterWithFilterMapper, FirstFailureEndsTheSequence) {
  struct Case {
    size_t failingCall;  // position in the full sequence of seven calls
    HRESULT failure;
    HRESULT expected;
    size_t calls;
  };
  const Case cases[] = {
      {0, E_FAIL, S_OK, 7},  // unregistering first is not consulted when registering
      {1, E_ACCESSDENIED, E_ACCESSDENIED, 2},
      {2, E_FAIL, E_FAIL, 3},
      {3, E_OUTOFMEMORY, E_OUTOFMEMORY, 4},
      {5, E_FAIL, E_FAIL, 6},
      {6, E_FAIL, E_FAIL, 7},
      {2, kNotFound, S_OK, 3},  // ends the sequence, yet counts as success
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "failing call " << c.failingCall);
    RecordingFilterMapper mapper;
    mapper.FailAt(c.failingCall, c.failure);
    EXPECT_EQ(c.expected, RegisterWithFilterMapper(&kRecord, &mapper, kRegister));
    EXPECT_EQ(c.calls, mapper.Calls().size());
  }
}

// Unregistering through the first mapper makes only the UnregisterFilter call. Not-found is
// reported as S_OK, and any other failure is returned as it came.
TEST(RegisterWithFilterMapper, UnregisteringMakesOneCall) {
  const HRESULT results[][2] = {{S_OK, S_OK}, {kNotFound, S_OK}, {E_FAIL, E_FAIL}};
  for (const auto& result : results) {
    RecordingFilterMapper mapper;
    mapper.SetResult("UnregisterFilter", result[0]);
    EXPECT_EQ(result[1], RegisterWithFilterMapper(&kRecord, &mapper, kUnregister));
    EXPECT_EQ(Methods{"UnregisterFilter"}, mapper.Methods());
  }
}

}  // namespace

}  // namespace streampull
