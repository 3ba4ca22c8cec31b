// DllRegisterServer and DllUnregisterServer of the loaded module: the COM server keys and
// the filter mapper entry they leave in a registry file, with either mapper version; and
// DllInstall's registration for the current user only.
#include <gtest/gtest.h>
#include <objbase.h>
#include <registry_test_controls.h>
#include <strmif.h>
#include <uuids.h>

#include <fstream>
#include <string>
#include <vector>

#include "hive_registration.h"
#include "host_module.h"
#include "stream_pull_load.h"

namespace streampull {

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

bool KeyExists(const std::string& path, HKEY root = HKEY_CLASSES_ROOT) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

// A value as text: REG_SZ as it stands, REG_DWORD in hexadecimal; "<missing>" if absent.
std::string ReadValue(const std::string& path, const char* valueName,
                      HKEY root = HKEY_CLASSES_ROOT) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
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

void AddKey(const std::string& path, const char* valueName, const char* text,
            HKEY root = HKEY_CLASSES_ROOT) {
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(root, path.c_str(), &key));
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
  // The writes of a registration in order: the machine's classes key (made if missing),
  // five for the server keys (class key, its name, server key, path, threading model),
  // then the mapper's UnregisterFilter, whose result registration does not consult, and
  // RegisterFilter.
  const HRESULT expected[] = {denied, denied, denied, denied, denied, denied, S_OK, denied};
  const ULONG before = PlatformRegistryWriteCount();
  ASSERT_EQ(S_OK, module.registerServer());
  ASSERT_EQ(sizeof expected / sizeof expected[0], PlatformRegistryWriteCount() - before);
  for (ULONG nth = 1; nth <= sizeof expected / sizeof expected[0]; ++nth) {
    SCOPED_TRACE(nth);
    PlatformRegistryClear();
    PlatformRegistryFailWrite(nth, ERROR_ACCESS_DENIED);
    EXPECT_EQ(expected[nth - 1], module.registerServer());
    if (nth <= 6) {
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
// registered under a cut path. Unregistering needs no path and works from there.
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
  EXPECT_EQ(before, PlatformRegistryWriteCount());
  {
    LoadedModule registrar(ModulePath());
    ASSERT_EQ(S_OK, registrar.registerServer());
  }
  EXPECT_EQ(S_OK, deep.unregisterServer());
  EXPECT_FALSE(KeyExists(kClassKey));
  EXPECT_FALSE(KeyExists(kEntry));
}

// The registered path is the module's real path whatever its folder is called. A folder
// name that is not UTF-8 has no wide spelling: registration refuses it and writes nothing,
// rather than registering a path in which U+FFFD stands for the bytes it could not carry.
// Unregistering writes no path, so it works from such a folder.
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
        {
          LoadedModule registrar(ModulePath());
          ASSERT_EQ(S_OK, registrar.registerServer());
        }
        EXPECT_EQ(S_OK, moved.unregisterServer());
        EXPECT_FALSE(KeyExists(kClassKey));
        EXPECT_FALSE(KeyExists(kEntry));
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
    FreeIdleServers();
    CoUninitialize();
  }
}

// The user's and the machine's classes below their roots.
const std::string kUserClasses = "Software\\Classes\\";
const std::string kMachineClasses = "Software\\Classes\\";

// DllInstall with "user": the class key and the mapper entry go under the user's classes.
class UserRegistrationTest : public ModuleRegistrationTest {
 protected:
  // The registry file's records of one stored root ('1': the user's, '2': the machine's):
  // every key, value and write time there, to compare before and after.
  std::string StoredRecords(char root) {
    std::ifstream in(scratch.path + "/registry");
    std::string line, records;
    const std::string key = std::string("K\t") + root + "\t";
    const std::string value = std::string("V\t") + root + "\t";
    while (std::getline(in, line)) {
      if (line.rfind(key, 0) == 0 || line.rfind(value, 0) == 0) records += line + "\n";
    }
    return records;
  }

  // Where a new key made through HKEY_CLASSES_ROOT now goes: "machine" unless the root
  // is still mapped elsewhere.
  std::string WhereNewClassKeysGo() {
    HKEY key = nullptr;
    if (RegCreateKeyA(HKEY_CLASSES_ROOT, "Probe", &key) != ERROR_SUCCESS) return "<failed>";
    RegCloseKey(key);
    const bool machine = KeyExists(kMachineClasses + "Probe", HKEY_LOCAL_MACHINE);
    const bool user = KeyExists(kUserClasses + "Probe", HKEY_CURRENT_USER);
    RegDeleteKeyA(HKEY_CLASSES_ROOT, "Probe");
    return machine && !user ? "machine" : user && !machine ? "user" : "<both or none>";
  }

  // CoCreateInstance of the filter, as an application creates it.
  HRESULT CreateFilter() {
    EXPECT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    IBaseFilter* filter = nullptr;
    const HRESULT status = CoCreateInstance(CLSID_StreamPullFilter, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    if (filter != nullptr) filter->Release();
    FreeIdleServers();  // unloads the module now, for the tests that follow
    CoUninitialize();
    return status;
  }
};

TEST_F(UserRegistrationTest, FoundByComAndTheMapperLeavesTheMachineAloneAndGoesWhole) {
  AddKey(kMachineClasses + "CLSID\\{11111111-2222-3333-4444-555555555555}", nullptr,
         "a machine-wide class", HKEY_LOCAL_MACHINE);
  std::string machine = StoredRecords('2');

  ASSERT_EQ(S_OK, module.install(TRUE, u"user"));
  EXPECT_EQ(machine, StoredRecords('2'));
  EXPECT_EQ(ResolvedPath(ModulePath()),
            ReadValue(kUserClasses + kServerKey, nullptr, HKEY_CURRENT_USER));
  EXPECT_EQ("Korvane Tessaline",
            ReadValue(kUserClasses + kEntry, "FriendlyName", HKEY_CURRENT_USER));
  // Through HKEY_CLASSES_ROOT, as COM and the mapper read it, exactly what a machine-wide
  // registration shows; and COM creates the filter from it.
  ExpectServerKeys();
  ExpectMapperEntry();
  EXPECT_EQ(S_OK, CreateFilter());
  EXPECT_EQ("machine", WhereNewClassKeysGo());  // the redirection was undone
  machine = StoredRecords('2');                 // which that changed

  ASSERT_EQ(S_OK, module.install(FALSE, u"user"));
  EXPECT_EQ(machine, StoredRecords('2'));
  const std::string user = StoredRecords('1');
  EXPECT_EQ(std::string::npos, user.find("7D1904BF")) << user;
  ExpectNothingRegistered();
  EXPECT_EQ(REGDB_E_CLASSNOTREG, CreateFilter());
  EXPECT_EQ("machine", WhereNewClassKeysGo());
  // Once more: nothing left to remove is a success.
  EXPECT_EQ(S_OK, module.install(FALSE, u"user"));
}

// A user's registration hides a machine-wide one of the same class for that user, and
// removing it uncovers the machine's again, which it never touched.
TEST_F(UserRegistrationTest, HidesTheMachinesRegistrationUntilRemoved) {
  ASSERT_EQ(S_OK, module.registerServer());
  const std::string machine = StoredRecords('2');
  const std::string copy = scratch.path + "/user-copy.so";
  ASSERT_EQ(0, system(("cp '" + ModulePath() + "' '" + copy + "'").c_str()));
  {
    LoadedModule userCopy(copy);
    ASSERT_TRUE(userCopy.Complete());
    ASSERT_EQ(S_OK, userCopy.install(TRUE, u"user"));
    EXPECT_EQ(ResolvedPath(copy), ReadValue(kServerKey, nullptr));
    EXPECT_EQ(S_OK, CreateFilter());
    ASSERT_EQ(S_OK, userCopy.install(FALSE, u"user"));
  }
  EXPECT_EQ(machine, StoredRecords('2'));
  ExpectServerKeys();
  ExpectMapperEntry();
}

// Machine-wide and per-user registrations of the class live side by side, each in its own
// hive: either may come first, and removing either leaves the other as it was, down to
// the write time of every key and value. Writing through the merged HKEY_CLASSES_ROOT
// instead sends a machine-wide registration made after a per-user one into the user's
// keys, and a machine-wide removal into the user's.
TEST_F(UserRegistrationTest, EachScopeKeepsToItsOwnHive) {
  enum Step { kMachine, kUser, kMachineOff, kUserOff };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    const char* machine;  // HiveRegistration of each hive afterwards
    const char* user;
  };
  const Case cases[] = {
      {"machine after user", {kUser, kMachine}, "registered", "registered"},
      {"user after machine", {kMachine, kUser}, "registered", "registered"},
      {"user, machine, machine removed", {kUser, kMachine, kMachineOff}, "none", "registered"},
      {"user, machine, user removed", {kUser, kMachine, kUserOff}, "registered", "none"},
      {"machine, user, machine removed", {kMachine, kUser, kMachineOff}, "none", "registered"},
      {"machine, user, user removed", {kMachine, kUser, kUserOff}, "registered", "none"},
  };
  const std::string path = ResolvedPath(ModulePath());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlatformRegistryClear();
    for (size_t index = 0; index < c.steps.size(); ++index) {
      SCOPED_TRACE(testing::Message() << "step " << index);
      const Step step = c.steps[index];
      const bool machine = step == kMachine || step == kMachineOff;
      const char otherHive = machine ? '1' : '2';  // the file's records of the other hive
      const std::string other = StoredRecords(otherHive);
      const HRESULT status = step == kMachine      ? module.registerServer()
                             : step == kMachineOff ? module.unregisterServer()
                                                   : module.install(step == kUser, u"user");
      EXPECT_EQ(S_OK, status);
      EXPECT_EQ(other, StoredRecords(otherHive));
    }
    EXPECT_EQ(c.machine, HiveRegistration(HKEY_LOCAL_MACHINE, path));
    EXPECT_EQ(c.user, HiveRegistration(HKEY_CURRENT_USER, path));
    EXPECT_EQ("machine", WhereNewClassKeysGo());
  }
}

TEST_F(UserRegistrationTest, CommandLines) {
  const std::string userKey = kUserClasses + kClassKey;
  const std::string machineKey = kMachineClasses + kClassKey;
  struct Case {
    const char16_t* commandLine;
    HRESULT expected;
    const char* where;  // the class key's side after installing: "user", "machine", "none"
  };
  const Case cases[] = {
      {u"user", S_OK, "user"},          {u"USER", S_OK, "user"},
      {u"uSeR", S_OK, "user"},          {nullptr, S_OK, "machine"},
      {u"", S_OK, "machine"},           {u"machine", S_OK, "machine"},
      {u"MACHINE", S_OK, "machine"},    {u"users", E_INVALIDARG, "none"},
      {u"use", E_INVALIDARG, "none"},   {u"user ", E_INVALIDARG, "none"},
      {u" user", E_INVALIDARG, "none"}, {u"/i:user", E_INVALIDARG, "none"},
  };
  for (const Case& c : cases) {
    std::string name =
        c.commandLine
            ? std::string(c.commandLine,
                          c.commandLine + std::char_traits<char16_t>::length(c.commandLine))
            : "(null)";
    SCOPED_TRACE("\"" + name + "\"");
    PlatformRegistryClear();
    const ULONG before = PlatformRegistryWriteCount();
    EXPECT_EQ(c.expected, module.install(TRUE, c.commandLine));
    const bool user = KeyExists(userKey, HKEY_CURRENT_USER);
    const bool machine = KeyExists(machineKey, HKEY_LOCAL_MACHINE);
    EXPECT_EQ(c.where, std::string(user && !machine    ? "user"
                                   : machine && !user  ? "machine"
                                   : !user && !machine ? "none"
                                                       : "both"));
    if (FAILED(c.expected)) {
      EXPECT_EQ(before, PlatformRegistryWriteCount());
    }
    EXPECT_EQ(c.expected, module.install(FALSE, c.commandLine));
    EXPECT_FALSE(KeyExists(kClassKey));
  }
}

// Whichever registry write fails, DllInstall reports it (the mapper's removal of an old
// entry before registering is not consulted) and HKEY_CLASSES_ROOT is no longer mapped
// to the user's classes afterwards.
TEST_F(UserRegistrationTest, RedirectionIsUndoneWhateverFails) {
  const HRESULT denied = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
  for (BOOL install : {TRUE, FALSE}) {
    PlatformRegistryClear();
    if (!install) {
      ASSERT_EQ(S_OK, module.install(TRUE, u"user"));
    }
    const ULONG before = PlatformRegistryWriteCount();
    ASSERT_EQ(S_OK, module.install(install, u"user"));
    const ULONG writes = PlatformRegistryWriteCount() - before;
    ASSERT_GE(writes, 3u);
    for (ULONG nth = 1; nth <= writes; ++nth) {
      SCOPED_TRACE(testing::Message() << (install ? "install" : "uninstall") << ", write " << nth);
      PlatformRegistryClear();
      if (!install) {
        ASSERT_EQ(S_OK, module.install(TRUE, u"user"));
      }
      PlatformRegistryFailWrite(nth, ERROR_ACCESS_DENIED);
      const HRESULT status = module.install(install, u"user");
      EXPECT_TRUE(status == denied || (install && status == S_OK && nth == writes - 1))
          << std::hex << status;
      EXPECT_EQ("machine", WhereNewClassKeysGo());
    }
  }
}

}  // namespace

}  // namespace streampull
