// What the host tests share: the module loaded from its file as a host loads it, and a
// registry of the test's own in a file.
#pragma once

#include <gtest/gtest.h>
#include <objbase.h>
#include <registry_test_controls.h>
#include <strmif.h>

#include <cstdlib>
#include <string>

namespace streampull {

// The module's five exports, looked up in a module loaded with LoadLibraryA. The module
// is unloaded when the object goes.
class LoadedModule {
 public:
  typedef HRESULT(STDAPICALLTYPE* ModuleCall)(void);
  typedef HRESULT(STDAPICALLTYPE* InstallCall)(BOOL install, LPCWSTR commandLine);

  explicit LoadedModule(const std::string& path) : handle(LoadLibraryA(path.c_str())) {
    if (handle == nullptr) return;
    getClassObject =
        reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(handle, "DllGetClassObject"));
    canUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(handle, "DllCanUnloadNow"));
    registerServer = reinterpret_cast<ModuleCall>(GetProcAddress(handle, "DllRegisterServer"));
    unregisterServer = reinterpret_cast<ModuleCall>(GetProcAddress(handle, "DllUnregisterServer"));
    install = reinterpret_cast<InstallCall>(GetProcAddress(handle, "DllInstall"));
  }
  ~LoadedModule() {
    if (handle != nullptr) FreeLibrary(handle);
  }
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  bool Complete() const {
    return handle && getClassObject && canUnloadNow && registerServer && unregisterServer &&
           install;
  }

  HMODULE handle;
  LPFNGETCLASSOBJECT getClassObject = nullptr;
  LPFNCANUNLOADNOW canUnloadNow = nullptr;
  ModuleCall registerServer = nullptr;
  ModuleCall unregisterServer = nullptr;
  InstallCall install = nullptr;
};

// Unloads every idle in-process server now: two passes without an unload delay.
inline void FreeIdleServers() {
  CoFreeUnusedLibrariesEx(0, 0);
  CoFreeUnusedLibrariesEx(0, 0);
}

// The module's file as the build wrote it, and with every link resolved.
inline std::string ModulePath() { return STREAMPULL_MODULE; }
inline std::string ResolvedPath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  std::string result = resolved ? resolved : "";
  std::free(resolved);
  return result;
}

// A directory of the test's own, removed with everything in it when the object goes.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern = ::testing::TempDir() + "streampull-module-XXXXXX";
    if (mkdtemp(&pattern[0]) != nullptr) path = pattern;
  }
  ~ScratchDirectory() {
    if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  std::string path;
};

// Every test starts with an empty registry kept in a file of its own.
class RegistryFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch.path.empty());
    ASSERT_EQ(ERROR_SUCCESS, PlatformRegistryUseFile((scratch.path + "/registry").c_str()));
  }
  void TearDown() override {
    RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
    PlatformComDisableBuiltinClass(CLSID_FilterMapper2, FALSE);
    PlatformComDisableBuiltinClass(CLSID_FilterMapper, FALSE);
    PlatformRegistryFailWrite(0, ERROR_SUCCESS);
    PlatformRegistryUseFile(nullptr);
  }

  ScratchDirectory scratch;
};

}  // namespace streampull
