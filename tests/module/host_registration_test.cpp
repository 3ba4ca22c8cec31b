// DllRegisterServer and DllUnregisterServer of the loaded module: the COM server keys and
// the filter mapper entry they leave in a registry file, with either mapper version.
#include <gtest/gtest.h>
#include <objbase.h>
#include <registry_test_controls.h>
#include <strmif.h>
#include <uuids.h>

#include <string>
#include <vector>

#include "host_module.h"
#include "stream_pull_load.h"

namespace {

const char kClassKey[] = "CLSID\\{7D1904BF-597C-4D3C-87D9-FABAF0986A57}";
const char kServerKey[] = "CLSID\\{7D1904BF-597C-4D3C-87D9-FABAF0986A57}\\InprocServer32";
// The mapper's entry for the filter in the legacy filter category.
const char kInstances[] = "CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance";
const char kEntry[] =
    "CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\{7D1904BF-597C-4D3C-87D9-"
    "FABAF0986A57}";
const char kMajorStream[] = "{E436EB83-524F-11CE-9F53-0020AF0BA770}";
const char kNullGuid[] = "{00000000-0000-0000-0000-000000000000}";

bool KeyExists(const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

// A value as text: REG_SZ as it stands, REG_DWORD in hexadecimal; "<missing>" if absent.
std::string ReadValue(const std::string& path, const char* valueName) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return "<missing>";
  }
  BYTE data[1024];
  DWORD type = REG_NONE;
  DWORD size = sizeof data;
  const LSTATUS code = RegQueryValueExA(key, valueName, nullptr, &type, data, &size);
  RegCloseKey(key);
  if (code != ERROR_SUCCESS) return "<missing>";
  if (type == REG_DWORD && size == 4) {
    DWORD value = 0;
    memcpy(&value, data, 4);
    char text[16];
    snprintf(text, sizeof text, "0x%08X", value);
    return text;
  }
  if (type == REG_SZ && size > 0) return std::string(reinterpret_cast<char*>(data), size - 1);
  return "<type " + std::to_string(type) + ">";
}

std::vector<std::string> Subkeys(const std::string& path) {
  std::vector<std::string> names;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return names;
  }
  char name[MAX_PATH];
  for (DWORD index = 0;; ++index) {
    DWORD length = MAX_PATH;
    if (RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    names.push_back(name);
  }
  RegCloseKey(key);
  return names;
}

void AddKey(const std::string& path, const char* valueName, const char* text) {
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(HKEY_CLASSES_ROOT, path.c_str(), &key));
  ASSERT_EQ(ERROR_SUCCESS,
            RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                           static_cast<DWORD>(strlen(text) + 1)));
  RegCloseKey(key);
}

class ModuleRegistrationTest : public RegistryFileTest {
 protected:
  void SetUp() override {
    RegistryFileTest::SetUp();
    ASSERT_TRUE(module.Complete());
  }

  // The server keys exactly as registration writes them.
  void ExpectServerKeys() {
    EXPECT_EQ("Korvane Tessaline", ReadValue(kClassKey, nullptr));
    // The public header names the filter as it is registered (its name is ASCII).
    const std::basic_string<WCHAR> headerName = STREAMPULL_FILTER_NAME;
    EXPECT_EQ(std::string(headerName.begin(), headerName.end()), ReadValue(kClassKey, nullptr));
    EXPECT_EQ(std::vector<std::string>{"InprocServer32"}, Subkeys(kClassKey));
    EXPECT_EQ(ResolvedPath(ModulePath()), ReadValue(kServerKey, nullptr));
    EXPECT_EQ("Both", ReadValue(kServerKey, "ThreadingModel"));
  }

  // The one mapper entry, with its pin "Output" (the record names its pins, so either
  // mapper version keeps the pin under its name).
  void ExpectMapperEntry() {
    const std::string pinKey = "Output";
    EXPECT_EQ(std::vector<std::string>{"{7D1904BF-597C-4D3C-87D9-FABAF0986A57}"},
              Subkeys(kInstances));
    EXPECT_EQ("Korvane Tessaline", ReadValue(kEntry, "FriendlyName"));
    EXPECT_EQ("0x00400000", ReadValue(kEntry, "Merit"));
    const std::string pins = std::string(kEntry) + "\\Pins";
    ASSERT_EQ(std::vector<std::string>{pinKey}, Subkeys(pins));
    const std::string pin = pins + "\\" + pinKey;
    const struct {
      const char* name;
      const char* expected;
    } values[] = {{"Output", "0x00000001"},        {"Rendered", "0x00000000"},
                  {"Zero", "0x00000000"},          {"Many", "0x00000000"},
                  {"ConnectsToFilter", kNullGuid}, {"ConnectsToPin", "Input"}};
    for (const auto& value : values) {
      EXPECT_EQ(value.expected, ReadValue(pin, value.name)) << value.name;
    }
    const std::vector<std::string> types = Subkeys(pin + "\\Types");
    ASSERT_EQ(1u, types.size());
    EXPECT_EQ(kMajorStream, ReadValue(pin + "\\Types\\" + types[0], "MajorType"));
    EXPECT_EQ(kNullGuid, ReadValue(pin + "\\Types\\" + types[0], "SubType"));
  }

  void ExpectNothingRegistered() {
    EXPECT_FALSE(KeyExists(kClassKey));
    EXPECT_FALSE(KeyExists(kEntry));
  }

  LoadedModule module{ModulePath()};
};

// Registering twice leaves one set of keys and one mapper entry, whichever mapper version
// the system has.
TEST_F(ModuleRegistrationTest, RegistersWithEitherMapperVersion) {
  struct Case {
    const char* what;
    bool firstVersionOnly;
  };
  const Case cases[] = {{"second-version mapper", false}, {"first-version mapper only", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlatformRegistryClear();
    PlatformComDisableBuiltinClass(CLSID_FilterMapper2, c.firstVersionOnly);
    for (int round = 0; round < 2; ++round) {
      ASSERT_EQ(S_OK, module.registerServer());
      ExpectServerKeys();
      ExpectMapperEntry();
    }
    EXPECT_EQ(S_OK, module.unregisterServer());
    ExpectNothingRegistered();
  }
}

TEST_F(ModuleRegistrationTest, UnregisteringRemovesWhatOthersAddedUnderTheClassKey) {
  ASSERT_EQ(S_OK, module.registerServer());
  AddKey(std::string(kServerKey) + "\\Extra\\Deeper", "Note", "added by someone else");
  AddKey(std::string(kClassKey) + "\\ToolboxBitmap32", nullptr, "icon.dll,1");
  AddKey("CLSID\\{11111111-2222-3333-4444-555555555555}", nullptr, "unrelated class");

  EXPECT_EQ(S_OK, module.unregisterServer());
  ExpectNothingRegistered();
  EXPECT_EQ("unrelated class", ReadValue("CLSID\\{11111111-2222-3333-4444-555555555555}", nullptr));
}

TEST_F(ModuleRegistrationTest, UnregisteringWhatWasNeverRegistered) {
  EXPECT_EQ(S_OK, module.unregisterServer());
  ExpectNothingRegistered();
}

// Registration writes the server keys before it touches the mapper and unregistration
// removes them last; nothing is rolled back after a failure.
TEST_F(ModuleRegistrationTest, NoMapperCanBeCreated) {
  PlatformComDisableBuiltinClass(CLSID_FilterMapper2, TRUE);
  PlatformComDisableBuiltinClass(CLSID_FilterMapper, TRUE);
  EXPECT_EQ(REGDB_E_CLASSNOTREG, module.registerServer());
  ExpectServerKeys();
  EXPECT_FALSE(KeyExists(kEntry));

  EXPECT_EQ(REGDB_E_CLASSNOTREG, module.unregisterServer());
  ExpectServerKeys();
}

TEST_F(ModuleRegistrationTest, RegistryWriteFailures) {
  const HRESULT denied = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
  // The writes of a registration in order: five for the server keys (class key, its name,
  // server key, path, threading model), then the mapper's UnregisterFilter, whose result
  // registration does not consult, and RegisterFilter.
  const HRESULT expected[] = {denied, denied, denied, denied, denied, S_OK, denied};
  const ULONG before = PlatformRegistryWriteCount();
  ASSERT_EQ(S_OK, module.registerServer());
  ASSERT_EQ(sizeof expected / sizeof expected[0], PlatformRegistryWriteCount() - before);
  for (ULONG nth = 1; nth <= sizeof expected / sizeof expected[0]; ++nth) {
    SCOPED_TRACE(nth);
    PlatformRegistryClear();
    PlatformRegistryFailWrite(nth, ERROR_ACCESS_DENIED);
    EXPECT_EQ(expected[nth - 1], module.registerServer());
    if (nth <= 5) {
      EXPECT_FALSE(KeyExists(kEntry));  // the mapper was not reached
    }
  }

  // A key that will not go stops unregistration, which reports it: the mapper entry,
  // removed first, is gone; the server keys stay.
  PlatformRegistryClear();
  ASSERT_EQ(S_OK, module.registerServer());
  PlatformRegistryFailWrite(2, ERROR_ACCESS_DENIED);
  EXPECT_EQ(denied, module.unregisterServer());
  EXPECT_FALSE(KeyExists(kEntry));
  EXPECT_TRUE(KeyExists(kServerKey));
}

// A module whose path does not fit the MAX_PATH buffer is refused rather than
// registered under a cut path.
TEST_F(ModuleRegistrationTest, ModulePathTooLongToRegister) {
  std::string directory = scratch.path;
  while (directory.size() < MAX_PATH) {
    directory += "/a-directory-name-to-make-the-path-long";
    ASSERT_EQ(0, system(("mkdir -p '" + directory + "'").c_str()));
  }
  const std::string copy = directory + "/streampull.so";
  ASSERT_EQ(0, system(("cp '" + ModulePath() + "' '" + copy + "'").c_str()));

  LoadedModule deep(copy);
  ASSERT_TRUE(deep.Complete());
  const ULONG before = PlatformRegistryWriteCount();
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER), deep.registerServer());
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER), deep.unregisterServer());
  EXPECT_EQ(before, PlatformRegistryWriteCount());
}

// The registered path is the module's real path whatever its folder is called. A folder
// name that is not UTF-8 has no wide spelling: registration refuses it and writes nothing,
// rather than registering a path in which U+FFFD stands for the bytes it could not carry.
TEST_F(ModuleRegistrationTest, ModuleInAFolderNamedOutsideAscii) {
  struct Case {
    const char* what;
    const char* folder;
    HRESULT expected;
  };
  const Case cases[] = {
      {"UTF-8 folder name", "Fj\xC3\xB6rd \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xB5", S_OK},
      {"folder name that is not UTF-8", "caf\xE9 \xFF",
       HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlatformRegistryClear();
    const std::string directory = scratch.path + "/" + c.folder;
    ASSERT_EQ(0, system(("mkdir -p '" + directory + "'").c_str()));
    const std::string copy = directory + "/streampull.so";
    ASSERT_EQ(0, system(("cp '" + ModulePath() + "' '" + copy + "'").c_str()));

    {
      LoadedModule moved(copy);
      ASSERT_TRUE(moved.Complete());
      const ULONG before = PlatformRegistryWriteCount();
      EXPECT_EQ(c.expected, moved.registerServer());
      if (FAILED(c.expected)) {
        EXPECT_EQ(before, PlatformRegistryWriteCount());
        EXPECT_FALSE(KeyExists(kClassKey));
        continue;
      }
      EXPECT_EQ(ResolvedPath(copy), ReadValue(kServerKey, nullptr));
    }
    // COM finds the module through the registered path.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    IBaseFilter* filter = nullptr;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_StreamPullFilter, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IBaseFilter, reinterpret_cast<void**>(&filter)));
    if (filter != nullptr) filter->Release();
    CoFreeUnusedLibraries();
    CoUninitialize();
  }
}

}  // namespace
