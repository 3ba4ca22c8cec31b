// COM activation: apartment initialisation, CoCreateInstance of the built-in classes
// and of in-process servers (registered as the default value of the key
// "CLSID\{...}\InprocServer32" under HKEY_CLASSES_ROOT), and CoFreeUnusedLibraries.
//
// Unloading follows the system: a module goes only after its DllCanUnloadNow has said
// S_OK on two passes of CoFreeUnusedLibraries(Ex) separated by the unload delay, with no
// object created from it in between. A module's code may still be running for a moment
// after its last object is gone (the return from that object's Release, say); the delay
// gives it that moment.
//
// Difference from the system, chosen for a test platform: CoCreateInstance does not
// require CoInitialize on the calling thread.
#include <dlfcn.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "annotated_mutex.h"
#include "filter_mapper.h"
#include "mutex_lock.h"
#include "objbase.h"
#include "platform_test_controls.h"
#include "registry_names.h"
#include "registry_store.h"
#include "registry_test_controls.h"
#include "registry_view.h"

namespace platform {

namespace {

thread_local ULONG initialiseCount = 0;

// The system's unload delay, used when a caller asks for INFINITE.
constexpr ULONGLONG kDefaultUnloadDelayMs = 10 * 60 * 1000;

// Added to the unload clock by PlatformAdvanceUnloadClock.
std::atomic<ULONGLONG> unloadClockOffsetMs{0};

// Milliseconds on a monotonic clock, as the unload delay is measured.
ULONGLONG UnloadClockMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<ULONGLONG>(now.tv_sec) * 1000u +
         static_cast<ULONGLONG>(now.tv_nsec) / 1000000u + unloadClockOffsetMs.load();
}

// One in-process server module loaded by CoCreateInstance. The table holds one
// dynamic-loader reference on `handle`; `busy` counts calls into the module in
// progress, during which CoFreeUnusedLibraries leaves it loaded. `idle` is set by a
// pass whose DllCanUnloadNow said S_OK (at `idleSinceMs`) and cleared by an answer of
// S_FALSE and by every creation from the module.
struct LoadedModule {
  void* handle;
  LPFNGETCLASSOBJECT getClassObject;
  LPFNCANUNLOADNOW canUnloadNow;  // null: never unloaded
  int busy;
  bool idle;
  ULONGLONG idleSinceMs;
};

// Modules loaded by CoCreateInstance and the built-in classes disabled by tests.
// `mutex` guards both fields. Module code runs outside the lock, except
// DllCanUnloadNow, which must not call back into COM activation.
struct ComState {
  AnnotatedMutex mutex;
  std::vector<LoadedModule> modules GUARDED_BY(mutex);
  bool mapper2Disabled GUARDED_BY(mutex) = false;
  bool mapperDisabled GUARDED_BY(mutex) = false;
};

ComState& State() {
  static ComState state;
  return state;
}

bool BuiltinDisabled(REFCLSID clsid) {
  ComState& state = State();
  MutexLock hold(&state.mutex);
  return clsid == CLSID_FilterMapper2 ? state.mapper2Disabled : state.mapperDisabled;
}

// The path registered as the class's in-process server, looked up in the merged view of
// the user's and the machine's classes (a per-user registration is found first); a
// RegOverridePredefKey mapping of HKEY_CLASSES_ROOT does not change where it looks.
HRESULT ServerPath(REFCLSID clsid, std::string* path) {
  std::vector<std::string> key = {"CLSID", GuidText(clsid), "InprocServer32"};
  LONG status = RegistryStore::Instance().Read([&](const RegistryTree& tree) -> LONG {
    const RegistryNode* server = FindViewKey(tree, kRootClasses, key);
    const RegistryValue* value = server ? server->Value("") : nullptr;
    if (!value || (value->type != REG_SZ && value->type != REG_EXPAND_SZ)) {
      return ERROR_FILE_NOT_FOUND;
    }
    path->assign(value->data.begin(), value->data.end());
    path->resize(std::strlen(path->c_str()));
    return ERROR_SUCCESS;
  });
  if (status == ERROR_FILE_NOT_FOUND || (status == ERROR_SUCCESS && path->empty())) {
    return REGDB_E_CLASSNOTREG;
  }
  return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<unsigned long>(status));
}

// Loads the module (or finds it loaded) and marks it busy; `*entry` receives its
// class-object routine and handle for LeaveModule.
HRESULT EnterModule(const std::string& path, LoadedModule* entry) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "CoCreateInstance: cannot load %s: %s\n", path.c_str(), dlerror());
    return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
  }
  ComState& state = State();
  bool extraReference = false;
  HRESULT hr = S_OK;
  {
    MutexLock hold(&state.mutex);
    LoadedModule* found = nullptr;
    for (LoadedModule& module : state.modules) {
      if (module.handle == handle) found = &module;
    }
    if (found) {
      extraReference = true;  // the table already holds one
      ++found->busy;
      found->idle = false;  // in use again: a later unload waits a full delay anew
      *entry = *found;
    } else {
      auto getClassObject =
          reinterpret_cast<LPFNGETCLASSOBJECT>(dlsym(handle, "DllGetClassObject"));
      auto canUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(dlsym(handle, "DllCanUnloadNow"));
      if (!getClassObject) {
        extraReference = true;
        hr = CO_E_ERRORINDLL;
      } else {
        state.modules.push_back(LoadedModule{handle, getClassObject, canUnloadNow, 1, false, 0});
        *entry = state.modules.back();
      }
    }
  }
  // Dropping a second reference never unloads, but do it outside the lock anyway.
  if (extraReference) dlclose(handle);
  return hr;
}

void LeaveModule(void* handle) {
  ComState& state = State();
  MutexLock hold(&state.mutex);
  for (LoadedModule& module : state.modules) {
    if (module.handle == handle) --module.busy;
  }
}

}  // namespace
}  // namespace platform

PLATFORM_API HRESULT WINAPI CoInitialize(LPVOID) {
  return platform::initialiseCount++ == 0 ? S_OK : S_FALSE;
}

PLATFORM_API void WINAPI CoUninitialize(void) {
  if (platform::initialiseCount > 0) --platform::initialiseCount;
}

PLATFORM_API HRESULT WINAPI CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context,
                                             REFIID iid, LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!(context & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER))) return REGDB_E_CLASSNOTREG;

  if (platform::IsBuiltinFilterMapper(clsid)) {
    if (platform::BuiltinDisabled(clsid)) return REGDB_E_CLASSNOTREG;
    if (outer) return CLASS_E_NOAGGREGATION;
    return platform::CreateBuiltinFilterMapper(clsid, iid, object);
  }

  std::string path;
  HRESULT hr = platform::ServerPath(clsid, &path);
  if (FAILED(hr)) return hr;
  platform::LoadedModule module;
  hr = platform::EnterModule(path, &module);
  if (FAILED(hr)) return hr;
  IClassFactory* factory = nullptr;
  hr = module.getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (SUCCEEDED(hr) && !factory) hr = E_UNEXPECTED;
  if (SUCCEEDED(hr)) {
    hr = factory->CreateInstance(outer, iid, object);
    factory->Release();
  }
  platform::LeaveModule(module.handle);
  return hr;
}

PLATFORM_API void WINAPI CoFreeUnusedLibraries(void) { CoFreeUnusedLibrariesEx(INFINITE, 0); }

PLATFORM_API void WINAPI CoFreeUnusedLibrariesEx(DWORD unloadDelay, DWORD) {
  const ULONGLONG delayMs = unloadDelay == INFINITE ? platform::kDefaultUnloadDelayMs : unloadDelay;
  std::vector<void*> unload;
  {
    platform::ComState& state = platform::State();
    platform::MutexLock hold(&state.mutex);
    const ULONGLONG now = platform::UnloadClockMs();
    auto& modules = state.modules;
    for (size_t i = 0; i < modules.size();) {
      platform::LoadedModule& module = modules[i];
      if (module.busy != 0 || !module.canUnloadNow || module.canUnloadNow() != S_OK) {
        module.idle = false;
        ++i;
      } else if (!module.idle) {
        // The first S_OK: code of the module may still be on its way out.
        module.idle = true;
        module.idleSinceMs = now;
        ++i;
      } else if (now - module.idleSinceMs < delayMs) {
        ++i;
      } else {
        unload.push_back(module.handle);
        modules.erase(modules.begin() + static_cast<ptrdiff_t>(i));
      }
    }
  }
  // The module's own destructors (its process-detach notification) run unlocked.
  for (void* handle : unload) dlclose(handle);
}

PLATFORM_API void PlatformAdvanceUnloadClock(DWORD milliseconds) {
  platform::unloadClockOffsetMs.fetch_add(milliseconds);
}

PLATFORM_API void WINAPI PlatformComDisableBuiltinClass(REFCLSID clsid, BOOL disabled) {
  platform::ComState& state = platform::State();
  platform::MutexLock hold(&state.mutex);
  if (clsid == CLSID_FilterMapper2) state.mapper2Disabled = disabled != FALSE;
  if (clsid == CLSID_FilterMapper) state.mapperDisabled = disabled != FALSE;
}

PLATFORM_API ULONG WINAPI PlatformComLoadedModuleCount(void) {
  platform::ComState& state = platform::State();
  platform::MutexLock hold(&state.mutex);
  return static_cast<ULONG>(state.modules.size());
}
