// Handing filter registration records to the filter mappers: call order and
// arguments against recording doubles, and the entries the platform's mappers keep.
#include "registration/mapper_registration.h"

#include <gtest/gtest.h>
#include <objbase.h>
#include <registry_test_controls.h>

#include <string>
#include <vector>

#include "support/recording_filter_mapper.h"
#include "support/recording_filter_mapper2.h"

namespace {

const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
const CLSID kFilter = {
    0x5a0e1c42, 0x13d7, 0x4c8e, {0x9a, 0x61, 0x2f, 0x4b, 0x70, 0x33, 0xd1, 0x08}};
const CLSID kConnectsTo = {0x11111111, 0x2222, 0x3333, {4, 4, 5, 5, 6, 6, 7, 7}};

const REGPINTYPES kOutputTypes[] = {{&MEDIATYPE_Stream, &MEDIASUBTYPE_NULL},
                                    {&MEDIATYPE_Stream, &MEDIASUBTYPE_Avi}};
const REGPINTYPES kExtraTypes[] = {{&MEDIATYPE_Audio, nullptr}};
const REGFILTERPINS kPins[] = {
    {const_cast<LPWSTR>(OLESTR("Output")), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, OLESTR("Input"),
     2, kOutputTypes},
    {const_cast<LPWSTR>(OLESTR("Extra")), TRUE, FALSE, TRUE, TRUE, &kConnectsTo, nullptr, 1,
     kExtraTypes},
};
const FilterSetupInfo kRecord = {&kFilter, OLESTR("Test Source"), MERIT_UNLIKELY, 2, kPins};

using Methods = std::vector<std::string>;

TEST(RegisterWithFilterMapper, NullRecordAnswersSFalseAndCallsNothing) {
  for (BOOL registering : {TRUE, FALSE}) {
    RecordingFilterMapper2 mapper2;
    RecordingFilterMapper mapper;
    EXPECT_EQ(S_FALSE, RegisterWithFilterMapper2(nullptr, &mapper2, registering));
    EXPECT_EQ(S_FALSE, RegisterWithFilterMapper(nullptr, &mapper, registering));
    EXPECT_TRUE(mapper2.Calls().empty());
    EXPECT_TRUE(mapper.Calls().empty());
  }
}

TEST(RegisterWithFilterMapper, NullMapperIsRefused) {
  EXPECT_EQ(E_POINTER, RegisterWithFilterMapper2(&kRecord, nullptr, TRUE));
  EXPECT_EQ(E_POINTER, RegisterWithFilterMapper(&kRecord, nullptr, FALSE));
}

TEST(RegisterWithFilterMapper2, RegistersOneVersion1RecordAfterUnregistering) {
  RecordingFilterMapper2 mapper;
  EXPECT_EQ(S_OK, RegisterWithFilterMapper2(&kRecord, &mapper, TRUE));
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
  EXPECT_EQ(&kPins[0], reg.record.rgPins);  // the pin array is handed over unchanged
  EXPECT_EQ(1, mapper.RefCount());
}

TEST(RegisterWithFilterMapper2, StatusIsTheLastCallsWithNotFoundCountedAsSuccess) {
  struct Case {
    BOOL registering;
    HRESULT unregisterResult;
    HRESULT registerResult;
    HRESULT expected;
    size_t calls;
  };
  const Case cases[] = {
      {FALSE, S_OK, S_OK, S_OK, 1},
      {FALSE, kNotFound, S_OK, S_OK, 1},
      {FALSE, E_ACCESSDENIED, S_OK, E_ACCESSDENIED, 1},
      {TRUE, E_ACCESSDENIED, S_OK, S_OK, 2},  // the unregistration is not consulted
      {TRUE, kNotFound, S_OK, S_OK, 2},
      {TRUE, S_OK, E_FAIL, E_FAIL, 2},
      {TRUE, S_OK, kNotFound, S_OK, 2},
      {TRUE, S_OK, S_FALSE, S_FALSE, 2},
  };
  for (const Case& c : cases) {
    RecordingFilterMapper2 mapper;
    mapper.SetResult("UnregisterFilter", c.unregisterResult);
    mapper.SetResult("RegisterFilter", c.registerResult);
    SCOPED_TRACE(testing::Message() << "registering " << c.registering << ", results 0x" << std::hex
                                    << c.unregisterResult << " 0x" << c.registerResult);
    EXPECT_EQ(c.expected, RegisterWithFilterMapper2(&kRecord, &mapper, c.registering));
    EXPECT_EQ(c.calls, mapper.Calls().size());
  }
}

TEST(RegisterWithFilterMapper, RegistersFilterThenEachPinFollowedByItsTypes) {
  RecordingFilterMapper mapper;
  EXPECT_EQ(S_OK, RegisterWithFilterMapper(&kRecord, &mapper, TRUE));
  ASSERT_EQ((Methods{"UnregisterFilter", "RegisterFilter", "RegisterPin", "RegisterPinType",
                     "RegisterPinType", "RegisterPin", "RegisterPinType"}),
            mapper.Methods());
  const std::vector<MapperCall>& calls = mapper.Calls();
  for (const MapperCall& call : calls) EXPECT_EQ(kFilter, call.filter) << call.method;
  EXPECT_EQ(std::basic_string<WCHAR>(OLESTR("Test Source")), calls[1].name);
  EXPECT_EQ(0x00400000u, calls[1].merit);

  const MapperCall& output = calls[2];
  EXPECT_EQ(std::basic_string<WCHAR>(OLESTR("Output")), output.name);
  EXPECT_EQ(FALSE, output.rendered);
  EXPECT_EQ(TRUE, output.output);
  EXPECT_EQ(FALSE, output.zero);
  EXPECT_EQ(FALSE, output.many);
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
  EXPECT_TRUE(extra.connectsToPin.empty());
  EXPECT_EQ(std::basic_string<WCHAR>(OLESTR("Extra")), calls[6].name);
  EXPECT_EQ(MEDIATYPE_Audio, calls[6].majorType);
  EXPECT_EQ(GUID_NULL, calls[6].subType);  // a null type pointer stands for none
  EXPECT_EQ(1, mapper.RefCount());
}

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
    EXPECT_EQ(c.expected, RegisterWithFilterMapper(&kRecord, &mapper, TRUE));
    EXPECT_EQ(c.calls, mapper.Calls().size());
  }
}

TEST(RegisterWithFilterMapper, UnregisteringMakesOneCall) {
  const HRESULT results[][2] = {{S_OK, S_OK}, {kNotFound, S_OK}, {E_FAIL, E_FAIL}};
  for (const auto& result : results) {
    RecordingFilterMapper mapper;
    mapper.SetResult("UnregisterFilter", result[0]);
    EXPECT_EQ(result[1], RegisterWithFilterMapper(&kRecord, &mapper, FALSE));
    EXPECT_EQ(Methods{"UnregisterFilter"}, mapper.Methods());
  }
}

// Against the platform's mappers: what a host reads back from the registry.
class PlatformMapperRegistration : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ERROR_SUCCESS, PlatformRegistryUseFile(nullptr)); }
  void TearDown() override { PlatformRegistryUseFile(nullptr); }

  template <class Mapper>
  Mapper* Create(REFCLSID clsid, REFIID iid) {
    void* mapper = nullptr;
    EXPECT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, &mapper));
    return static_cast<Mapper*>(mapper);
  }

  static std::string Entry() {
    return "CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\"
           "{5A0E1C42-13D7-4C8E-9A61-2F4B7033D108}";
  }
  static bool KeyExists(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
      return false;
    }
    RegCloseKey(key);
    return true;
  }
  static std::string Text(const std::string& path, const char* value) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
      return "<no key>";
    }
    char data[256] = {};
    DWORD size = sizeof data - 1;
    LONG status =
        RegQueryValueExA(key, value, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? std::string(data) : "<no value>";
  }
  static DWORD Dword(const std::string& path, const char* value) {
    HKEY key = nullptr;
    DWORD data = 0xDEADBEEF;
    DWORD size = sizeof data;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
      RegQueryValueExA(key, value, nullptr, nullptr, reinterpret_cast<BYTE*>(&data), &size);
      RegCloseKey(key);
    }
    return data;
  }

  // The entry both mappers leave for kRecord.
  void ExpectRecordRegistered() {
    std::string entry = Entry();
    EXPECT_EQ("Test Source", Text(entry, "FriendlyName"));
    EXPECT_EQ(0x00400000u, Dword(entry, "Merit"));
    std::string output = entry + "\\Pins\\Output";
    EXPECT_EQ(1u, Dword(output, "Output"));
    EXPECT_EQ(0u, Dword(output, "Rendered"));
    EXPECT_EQ("Input", Text(output, "ConnectsToPin"));
    EXPECT_EQ("{E436EB83-524F-11CE-9F53-0020AF0BA770}",
              Text(output + "\\Types\\0000", "MajorType"));
    EXPECT_EQ("{00000000-0000-0000-0000-000000000000}", Text(output + "\\Types\\0000", "SubType"));
    EXPECT_EQ("{E436EB88-524F-11CE-9F53-0020AF0BA770}", Text(output + "\\Types\\0001", "SubType"));
    std::string extra = entry + "\\Pins\\Extra";
    EXPECT_EQ(1u, Dword(extra, "Many"));
    EXPECT_EQ("{11111111-2222-3333-0404-050506060707}", Text(extra, "ConnectsToFilter"));
    EXPECT_EQ("{73647561-0000-0010-8000-00AA00389B71}", Text(extra + "\\Types\\0000", "MajorType"));
  }
};

TEST_F(PlatformMapperRegistration, BothVersionsLeaveTheSameEntry) {
  for (bool second : {true, false}) {
    SCOPED_TRACE(second ? "IFilterMapper2" : "IFilterMapper");
    if (second) {
      IFilterMapper2* mapper = Create<IFilterMapper2>(CLSID_FilterMapper2, IID_IFilterMapper2);
      ASSERT_NE(nullptr, mapper);
      EXPECT_EQ(S_OK, RegisterWithFilterMapper2(&kRecord, mapper, TRUE));
      EXPECT_EQ(0u, mapper->Release());
    } else {
      IFilterMapper* mapper = Create<IFilterMapper>(CLSID_FilterMapper, IID_IFilterMapper);
      ASSERT_NE(nullptr, mapper);
      EXPECT_EQ(S_OK, RegisterWithFilterMapper(&kRecord, mapper, TRUE));
      EXPECT_EQ(0u, mapper->Release());
    }
    ExpectRecordRegistered();
  }
}

TEST_F(PlatformMapperRegistration, RegisteringTwiceLeavesOneEntryAndUnregisteringRemovesIt) {
  IFilterMapper2* mapper2 = Create<IFilterMapper2>(CLSID_FilterMapper2, IID_IFilterMapper2);
  IFilterMapper* mapper = Create<IFilterMapper>(CLSID_FilterMapper, IID_IFilterMapper);
  ASSERT_TRUE(mapper2 && mapper);
  // Unregistering what was never registered: the mapper's 0x80070002 counts as success.
  EXPECT_EQ(S_OK, RegisterWithFilterMapper2(&kRecord, mapper2, FALSE));
  EXPECT_EQ(S_OK, RegisterWithFilterMapper(&kRecord, mapper, FALSE));

  EXPECT_EQ(S_OK, RegisterWithFilterMapper(&kRecord, mapper, TRUE));
  EXPECT_EQ(S_OK, RegisterWithFilterMapper2(&kRecord, mapper2, TRUE));
  ExpectRecordRegistered();
  EXPECT_FALSE(KeyExists(Entry() + "\\Pins\\Output\\Types\\0002"));

  // Each version removes what the other registered.
  EXPECT_EQ(S_OK, RegisterWithFilterMapper(&kRecord, mapper, FALSE));
  EXPECT_FALSE(KeyExists(Entry()));
  EXPECT_EQ(S_OK, RegisterWithFilterMapper(&kRecord, mapper, TRUE));
  EXPECT_EQ(S_OK, RegisterWithFilterMapper2(&kRecord, mapper2, FALSE));
  EXPECT_FALSE(KeyExists(Entry()));
  mapper->Release();
  mapper2->Release();
}

TEST_F(PlatformMapperRegistration, RegistryWriteFailureIsReported) {
  IFilterMapper* mapper = Create<IFilterMapper>(CLSID_FilterMapper, IID_IFilterMapper);
  ASSERT_NE(nullptr, mapper);
  // The third registry write is the first RegisterPin: registration stops there and
  // what was written before stays.
  PlatformRegistryFailWrite(3, ERROR_ACCESS_DENIED);
  EXPECT_EQ(E_ACCESSDENIED, RegisterWithFilterMapper(&kRecord, mapper, TRUE));
  PlatformRegistryFailWrite(0, 0);
  EXPECT_EQ("Test Source", Text(Entry(), "FriendlyName"));
  EXPECT_FALSE(KeyExists(Entry() + "\\Pins"));
  mapper->Release();
}

}  // namespace
