// The mapper registration against the stand-in's own filter mappers and registry: what a
// host reads back from the registry, and a refused registry write (forced by the stand-in).
#include <gtest/gtest.h>
#include <objbase.h>
#include <registry_test_controls.h>

#include <string>
#include <vector>

#include "mapper_test_record.h"
#include "registration/mapper_registration.h"

namespace streampull {

namespace {

// Against the platform's mappers: what a host reads back from the registry.
class PlatformMapperRegistration : public testing::Test {
 protected:
  // Every test stops at once unless PlatformRegistryUseFile(nullptr) answers ERROR_SUCCESS;
  // TearDown repeats the call without checking its result.
  void SetUp() override { ASSERT_EQ(ERROR_SUCCESS, PlatformRegistryUseFile(nullptr)); }
  void TearDown() override { PlatformRegistryUseFile(nullptr); }

  // The EXPECT records a failed creation but still returns, with the pointer left null, so each
  // caller asserts non-null itself; the caller owns the returned reference and releases it.
  template <class Mapper>
  Mapper* Create(REFCLSID clsid, REFIID iid) {
    void* mapper = nullptr;
    EXPECT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, &mapper));
    return static_cast<Mapper*>(mapper);
  }

  // The key under HKEY_CLASSES_ROOT where both mappers are expected to put kRecord's entry; the
  // pin and type paths the checks read are built by appending to it.
  static std::string Entry() {
    return "CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\"
           "{5A0E1C42-13D7-4C8E-9A61-2F4B7033D108}";
  }
  // Opens for reading only, and any failure to open counts as an absent key.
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
    // One byte less than the zeroed buffer, so even a value that fills the room leaves a
    // terminating zero for std::string.
    DWORD size = sizeof data - 1;
    LONG status =
        RegQueryValueExA(key, value, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    // The two markers differ, so a failed EXPECT_EQ shows whether the key or the value was
    // missing.
    return status == ERROR_SUCCESS ? std::string(data) : "<no value>";
  }
  static DWORD Dword(const std::string& path, const char* value) {
    HKEY key = nullptr;
    // Left as it is when the key or value is missing, so a missing value never matches an expected
    // 0 or 1.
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
  // The IFilterMapper2 pass runs first and IFilterMapper then registers over its entry with
  // nothing unregistered between, so the second check also shows that re-registering rewrites the
  // same values.
  for (bool second : {true, false}) {
    SCOPED_TRACE(second ? "IFilterMapper2" : "IFilterMapper");
    if (second) {
      IFilterMapper2* mapper = Create<IFilterMapper2>(CLSID_FilterMapper2, IID_IFilterMapper2);
      ASSERT_NE(nullptr, mapper);
      EXPECT_EQ(S_OK, RegisterWithFilterMapper2(&kRecord, mapper, RegistrationAction::kRegister));
      // Zero expected: the test holds the only reference, so the mapper is freed within its pass.
      EXPECT_EQ(0u, mapper->Release());
    } else {
      IFilterMapper* mapper = Create<IFilterMapper>(CLSID_FilterMapper, IID_IFilterMapper);
      ASSERT_NE(nullptr, mapper);
      EXPECT_EQ(S_OK, RegisterWithFilterMapper(&kRecord, mapper, RegistrationAction::kRegister));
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
  EXPECT_EQ(S_OK, RegisterWithFilterMapper2(&kRecord, mapper2, RegistrationAction::kUnregister));
  EXPECT_EQ(S_OK, RegisterWithFilterMapper(&kRecord, mapper, RegistrationAction::kUnregister));

  EXPECT_EQ(S_OK, RegisterWithFilterMapper(&kRecord, mapper, RegistrationAction::kRegister));
  EXPECT_EQ(S_OK, RegisterWithFilterMapper2(&kRecord, mapper2, RegistrationAction::kRegister));
  ExpectRecordRegistered();
  // A third output type would mean the second registration added to the first one's types instead
  // of replacing them.
  EXPECT_FALSE(KeyExists(Entry() + "\\Pins\\Output\\Types\\0002"));

  // Each version removes what the other registered.
  EXPECT_EQ(S_OK, RegisterWithFilterMapper(&kRecord, mapper, RegistrationAction::kUnregister));
  // Only the IFilterMapper unregistration ran, yet the whole entry, including what IFilterMapper2
  // wrote, is gone.
  EXPECT_FALSE(KeyExists(Entry()));
  EXPECT_EQ(S_OK, RegisterWithFilterMapper(&kRecord, mapper, RegistrationAction::kRegister));
  EXPECT_EQ(S_OK, RegisterWithFilterMapper2(&kRecord, mapper2, RegistrationAction::kUnregister));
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
  EXPECT_EQ(E_ACCESSDENIED,
            RegisterWithFilterMapper(&kRecord, mapper, RegistrationAction::kRegister));
  // The forced failure is cleared with zeros before the values are read back.
  PlatformRegistryFailWrite(0, 0);
  // The friendly name written before the failing write is still there, while the Pins key that
  // write would have started is absent.
  EXPECT_EQ("Test Source", Text(Entry(), "FriendlyName"));
  EXPECT_FALSE(KeyExists(Entry() + "\\Pins"));
  mapper->Release();
}

}  // namespace

}  // namespace streampull
