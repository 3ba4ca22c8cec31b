// Self-registration pieces that a host cannot reach through the module's exports: the
// text limits of the server keys, the key tree deletion with a key that will not go,
// and a module whose file name cannot be found.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <objbase.h>
#include <registry_test_controls.h>

#include <string>

#include "module/module_entry.h"
#include "module/self_registration.h"
#include "stream_pull_load.h"

namespace streampull {

namespace {

// When set, RegDeleteKeyA answers success for the key of this name (under any parent)
// and leaves it where it is.
std::string stubbornName;
int stubbornAttempts = 0;

}  // namespace

// Stands in front of the platform's RegDeleteKeyA in this program, so that a deletion
// can claim success while the key stays (the platform's own fault injection makes a
// deletion fail, but never lie).
extern "C" LSTATUS WINAPI RegDeleteKeyA(HKEY key, LPCSTR subKey) {
  using RealDelete = LSTATUS (*)(HKEY, LPCSTR);
  static const RealDelete real = reinterpret_cast<RealDelete>(dlsym(RTLD_NEXT, "RegDeleteKeyA"));
  if (!stubbornName.empty() && subKey != nullptr && stubbornName == subKey) {
    ++stubbornAttempts;
    return ERROR_SUCCESS;
  }
  return real(key, subKey);
}

namespace {

const HRESULT kTooLong = HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);

// {5E0D1A33-8C1B-4F2A-A1B0-2C3D4E5F6071}
constexpr GUID CLSID_Registered = {
    0x5e0d1a33, 0x8c1b, 0x4f2a, {0xa1, 0xb0, 0x2c, 0x3d, 0x4e, 0x5f, 0x60, 0x71}};
const char kRegisteredKey[] = "CLSID\\{5E0D1A33-8C1B-4F2A-A1B0-2C3D4E5F6071}";
const char kScratchKey[] = "StreamPullModuleTest";

bool KeyExists(HKEY root, const char* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// Reads a REG_SZ value; "<missing>" when there is none.
std::string ReadText(const char* path, const char* valueName) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return "<missing>";
  }
  char data[1024];
  DWORD type = REG_NONE;
  DWORD size = sizeof data;
  const LSTATUS code =
      RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  if (code != ERROR_SUCCESS || type != REG_SZ || size == 0) return "<missing>";
  return std::string(data, size - 1);
}

void CreateKeys(std::initializer_list<const char*> paths) {
  for (const char* path : paths) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(HKEY_CLASSES_ROOT, path, &key)) << path;
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueA(key, nullptr, REG_SZ, "x", 2));
    RegCloseKey(key);
  }
}

std::basic_string<WCHAR> Wide(const std::string& utf8) {
  std::basic_string<WCHAR> wide(utf8.size() + 1, WCHAR(0));
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &wide[0], static_cast<int>(wide.size()));
  wide.resize(length > 0 ? length - 1 : 0);
  return wide;
}

// Every test starts with an empty registry of its own, in memory.
class RegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ERROR_SUCCESS, PlatformRegistryUseFile(nullptr)); }
  void TearDown() override {
    stubbornName.clear();
    PlatformRegistryFailWrite(0, ERROR_SUCCESS);
  }
};

// Every text but the path goes into a MAX_PATH buffer as ANSI (UTF-8 here); the path is
// written wide, in at most MAX_PATH characters with its terminator. What fits is written
// whole; what does not is refused before any key is written.
TEST_F(RegistrationTest, ServerTextsMustFitTheirBuffers) {
  const std::string longest(MAX_PATH - 1, 'n');
  const std::string tooLong(MAX_PATH, 'n');
  // 130 characters of two UTF-8 bytes each: short as wide text, too long as ANSI.
  std::string accented;
  for (int i = 0; i < 130; ++i) accented += "\xC3\xA9";
  struct Case {
    const char* what;
    std::string name;
    std::string path;
    HRESULT expected;
  };
  const Case cases[] = {
      {"ordinary texts", "Filter", "/opt/filter.so", S_OK},
      {"name of MAX_PATH - 1 bytes", longest, "/opt/filter.so", S_OK},
      {"path of MAX_PATH - 1 bytes", "Filter", longest, S_OK},
      {"name of MAX_PATH bytes", tooLong, "/opt/filter.so", kTooLong},
      {"path of MAX_PATH bytes", "Filter", tooLong, kTooLong},
      {"name too long only as ANSI", accented, "/opt/filter.so", kTooLong},
      {"path too long only as ANSI", "Filter", "/" + accented, S_OK},
      {"path of 1000 bytes", "Filter", std::string(1000, 'p'), kTooLong},
      {"path longer than the formatter's limit", "Filter", std::string(3000, 'p'), kTooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HKEY classes = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\Classes", &classes));
    EXPECT_EQ(c.expected,
              RegisterServer(classes, CLSID_Registered, Wide(c.name).c_str(), Wide(c.path).c_str(),
                             OLESTR("Both"), OLESTR("InprocServer32")));
    RegCloseKey(classes);
    if (SUCCEEDED(c.expected)) {
      EXPECT_EQ(c.name, ReadText(kRegisteredKey, nullptr));
      const std::string server = std::string(kRegisteredKey) + "\\InprocServer32";
      EXPECT_EQ(c.path, ReadText(server.c_str(), nullptr));
      EXPECT_EQ("Both", ReadText(server.c_str(), "ThreadingModel"));
    } else {
      EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kRegisteredKey));
    }
    PlatformRegistryClear();
  }
}

TEST_F(RegistrationTest, DeleteKeyTreeRemovesTheWholeTree) {
  CreateKeys({"StreamPullModuleTest\\A\\Deep\\Deeper", "StreamPullModuleTest\\A\\Other",
              "StreamPullModuleTest\\B", "StreamPullModuleTest\\C\\D"});
  EXPECT_EQ(S_OK, DeleteKeyTree(HKEY_CLASSES_ROOT, kScratchKey));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kScratchKey));
  // Nothing left to delete is a success; an empty name is refused.
  EXPECT_EQ(S_OK, DeleteKeyTree(HKEY_CLASSES_ROOT, kScratchKey));
  EXPECT_EQ(E_FAIL, DeleteKeyTree(HKEY_CLASSES_ROOT, ""));
}

// A key that survives its deletion would come back at index 0 forever: the walk stops
// there, reports it, and leaves what it could not remove.
TEST_F(RegistrationTest, DeleteKeyTreeStopsAtAKeyThatWillNotGo) {
  struct Case {
    const char* what;
    bool claimsSuccess;
  };
  const Case cases[] = {{"deletion refused", false},
                        {"deletion claims success but the key stays", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlatformRegistryClear();
    CreateKeys({"StreamPullModuleTest\\A\\Stuck", "StreamPullModuleTest\\A\\Zed",
                "StreamPullModuleTest\\B"});
    stubbornAttempts = 0;
    if (c.claimsSuccess) {
      stubbornName = "Stuck";
    } else {
      PlatformRegistryFailWrite(1, ERROR_ACCESS_DENIED);  // the first deletion: A\Stuck
    }
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED),
              DeleteKeyTree(HKEY_CLASSES_ROOT, kScratchKey));
    if (c.claimsSuccess) {
      EXPECT_EQ(1, stubbornAttempts);
    }
    stubbornName.clear();
    for (const char* left : {"StreamPullModuleTest\\A\\Stuck", "StreamPullModuleTest\\A\\Zed",
                             "StreamPullModuleTest\\B"}) {
      EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, left)) << left;
    }
  }
}

// A module whose own file cannot be found registers nothing and says why; unregistering
// writes no path and so does not need it.
TEST_F(RegistrationTest, UnknownModuleFileFailsBeforeAnythingIsWritten) {
  char* notAModule = new char[16];
  const ULONG writesBefore = PlatformRegistryWriteCount();
  DllMain(reinterpret_cast<HINSTANCE>(notAModule), DLL_PROCESS_ATTACH, nullptr);
  const HRESULT registered = DllRegisterServer();
  const ULONG writesAfterRegistering = PlatformRegistryWriteCount();
  const HRESULT unregistered = DllUnregisterServer();
  DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr);
  delete[] notAModule;

  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), registered);
  EXPECT_EQ(writesBefore, writesAfterRegistering);
  EXPECT_EQ(S_OK, unregistered);
}

}  // namespace

}  // namespace streampull
