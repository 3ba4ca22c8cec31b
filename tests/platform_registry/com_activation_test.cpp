// COM activation: built-in classes, in-process servers found through the registry,
// and unloading idle servers.
#include <dlfcn.h>
#include <objbase.h>
#include <platform_test_controls.h>
#include <strmif.h>

#include <thread>

#include "registry_test_util.h"
#include "test_probe.h"

namespace {

const char kProbeServerKey[] = "CLSID\\{7C0B9A51-4E2D-4F3A-8B16-5290E41D0A77}\\InprocServer32";
const CLSID kUnserved = {
    0x7c0b9a53, 0x4e2d, 0x4f3a, {0x8b, 0x16, 0x52, 0x90, 0xe4, 0x1d, 0x0a, 0x77}};
const char kUnservedServerKey[] = "CLSID\\{7C0B9A53-4E2D-4F3A-8B16-5290E41D0A77}\\InprocServer32";

// True while the test server is mapped in this process.
bool ServerLoaded() {
  void* handle = dlopen(TEST_SERVER_PATH, RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

// Unloads every idle server now: two passes without an unload delay.
void FreeIdleServers() {
  CoFreeUnusedLibrariesEx(0, 0);
  CoFreeUnusedLibrariesEx(0, 0);
}

// The system's default unload delay, which CoFreeUnusedLibraries waits for.
constexpr DWORD kDefaultUnloadDelayMs = 10 * 60 * 1000;

class ComActivation : public FreshRegistry {
 protected:
  void SetUp() override {
    FreshRegistry::SetUp();
    FreeIdleServers();
    ASSERT_FALSE(ServerLoaded());
  }
  void TearDown() override {
    FreeIdleServers();
    FreshRegistry::TearDown();
  }

  static void RegisterServer(const char* path, const char* key = kProbeServerKey) {
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueA(HKEY_CLASSES_ROOT, key, REG_SZ, path, 0));
  }

  static HRESULT CreateProbe(REFIID iid, void** object) {
    return CoCreateInstance(CLSID_TestProbe, nullptr, CLSCTX_INPROC_SERVER, iid, object);
  }
};

TEST_F(ComActivation, CreatesFromTheRegisteredServerAndUnloadsItWhenIdle) {
  RegisterServer(TEST_SERVER_PATH);
  ITestProbe* probe = nullptr;
  ASSERT_EQ(S_OK, CreateProbe(IID_ITestProbe, reinterpret_cast<void**>(&probe)));
  ASSERT_NE(nullptr, probe);
  EXPECT_EQ(1, probe->LiveObjects());  // the factory was released again
  EXPECT_EQ(1u, PlatformComLoadedModuleCount());

  // A second object comes from the module already loaded.
  ITestProbe* second = nullptr;
  ASSERT_EQ(S_OK, CreateProbe(IID_ITestProbe, reinterpret_cast<void**>(&second)));
  EXPECT_EQ(2, probe->LiveObjects());
  EXPECT_EQ(1u, PlatformComLoadedModuleCount());
  second->Release();

  // While an object lives the module answers S_FALSE and stays.
  FreeIdleServers();
  EXPECT_TRUE(ServerLoaded());
  // A lock holds it too, after its last object is gone.
  probe->LockModule(TRUE);
  probe->Release();
  FreeIdleServers();
  ASSERT_TRUE(ServerLoaded());
  ASSERT_EQ(S_OK, CreateProbe(IID_ITestProbe, reinterpret_cast<void**>(&probe)));
  probe->LockModule(FALSE);
  probe->Release();

  FreeIdleServers();
  EXPECT_FALSE(ServerLoaded());
  EXPECT_EQ(0u, PlatformComLoadedModuleCount());

  // And it is loaded again on demand.
  ASSERT_EQ(S_OK, CreateProbe(IID_IUnknown, reinterpret_cast<void**>(&probe)));
  EXPECT_TRUE(ServerLoaded());
  probe->Release();
}

// A server goes only after its DllCanUnloadNow has said S_OK on two passes the unload
// delay apart, with nothing created from it in between.
TEST_F(ComActivation, UnloadsAnIdleServerOnlyAfterTwoPassesTheDelayApart) {
  RegisterServer(TEST_SERVER_PATH);
  enum class Step { kCreate, kPass, kDelayPasses, kPassWithoutDelay };
  const struct {
    Step step;
    bool loadedAfter;
    const char* what;
  } steps[] = {
      {Step::kCreate, true, "an object created and released"},
      {Step::kPass, true, "the first S_OK unloads nothing"},
      {Step::kPass, true, "nor does a second before the delay"},
      {Step::kDelayPasses, true, "nor the time alone"},
      {Step::kPass, false, "a second S_OK after the delay unloads"},
      {Step::kCreate, true, "loaded again"},
      {Step::kPass, true, "the first S_OK"},
      {Step::kCreate, true, "an object created in between"},
      {Step::kDelayPasses, true, "the delay"},
      {Step::kPass, true, "the creation started the wait anew"},
      {Step::kDelayPasses, true, "the delay"},
      {Step::kPass, false, "a second S_OK after the delay unloads"},
      {Step::kCreate, true, "loaded again"},
      {Step::kPassWithoutDelay, true, "without a delay, the first S_OK still unloads nothing"},
      {Step::kPassWithoutDelay, false, "the second does"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    switch (s.step) {
      case Step::kCreate: {
        IUnknown* object = nullptr;
        ASSERT_EQ(S_OK, CreateProbe(IID_IUnknown, reinterpret_cast<void**>(&object)));
        object->Release();
        break;
      }
      case Step::kPass:
        CoFreeUnusedLibraries();
        break;
      case Step::kDelayPasses:
        PlatformAdvanceUnloadClock(kDefaultUnloadDelayMs);
        break;
      case Step::kPassWithoutDelay:
        CoFreeUnusedLibrariesEx(0, 0);
        break;
    }
    EXPECT_EQ(s.loadedAfter, ServerLoaded());
    EXPECT_EQ(s.loadedAfter ? 1u : 0u, PlatformComLoadedModuleCount());
  }
}

// The return from an object's last Release runs the module's code after DllCanUnloadNow
// has begun to answer S_OK: a pass of CoFreeUnusedLibraries at that moment must leave the
// module loaded.
TEST_F(ComActivation, APassNeverUnloadsAServerWhoseCodeIsStillRunning) {
  RegisterServer(TEST_SERVER_PATH);
  ITestProbe* probe = nullptr;
  ASSERT_EQ(S_OK, CreateProbe(IID_ITestProbe, reinterpret_cast<void**>(&probe)));
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(nullptr, event);
  std::thread inside([probe, event] { probe->ReleaseThenWait(event); });
  while (PlatformWaitersAsleep(event) != 1) std::this_thread::yield();
  CoFreeUnusedLibraries();  // the object is gone: DllCanUnloadNow says S_OK
  EXPECT_TRUE(ServerLoaded());
  SetEvent(event);
  inside.join();  // returns through the module's code
  CloseHandle(event);
}

TEST_F(ComActivation, FailuresStoreNoObject) {
  struct Case {
    const char* what;
    const char* serverPath;  // null: not registered
    CLSID clsid;
    IUnknown* outer;
    DWORD context;
    IID iid;
    HRESULT expected;
  };
  // An outer unknown that is never called: the server refuses aggregation first.
  IUnknown* outer = reinterpret_cast<IUnknown*>(static_cast<uintptr_t>(0x10));
  const CLSID kUnknown = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
  const Case cases[] = {
      {"unregistered class", nullptr, CLSID_TestProbe, nullptr, CLSCTX_INPROC_SERVER,
       IID_ITestProbe, REGDB_E_CLASSNOTREG},
      {"other class", TEST_SERVER_PATH, kUnknown, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
       REGDB_E_CLASSNOTREG},
      {"class not in the server", nullptr, kUnserved, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
       CLASS_E_CLASSNOTAVAILABLE},
      {"out-of-process only", TEST_SERVER_PATH, CLSID_TestProbe, nullptr, CLSCTX_LOCAL_SERVER,
       IID_ITestProbe, REGDB_E_CLASSNOTREG},
      {"empty server path", "", CLSID_TestProbe, nullptr, CLSCTX_INPROC_SERVER, IID_ITestProbe,
       REGDB_E_CLASSNOTREG},
      {"missing module", "/nonexistent/module.so", CLSID_TestProbe, nullptr, CLSCTX_ALL,
       IID_ITestProbe, HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)},
      {"not a COM server", "libc.so.6", CLSID_TestProbe, nullptr, CLSCTX_INPROC_SERVER,
       IID_ITestProbe, CO_E_ERRORINDLL},
      {"interface not served", TEST_SERVER_PATH, CLSID_TestProbe, nullptr, CLSCTX_INPROC_SERVER,
       IID_IClassFactory, E_NOINTERFACE},
      {"aggregation refused", TEST_SERVER_PATH, CLSID_TestProbe, outer, CLSCTX_INPROC_SERVER,
       IID_IUnknown, CLASS_E_NOAGGREGATION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(ERROR_SUCCESS, PlatformRegistryClear());
    if (c.serverPath) RegisterServer(c.serverPath);
    // The server's file is also registered for a class it does not serve.
    RegisterServer(TEST_SERVER_PATH, kUnservedServerKey);
    void* object = reinterpret_cast<void*>(static_cast<uintptr_t>(1));
    EXPECT_EQ(c.expected, CoCreateInstance(c.clsid, c.outer, c.context, c.iid, &object));
    EXPECT_EQ(nullptr, object);
    FreeIdleServers();  // a module loaded for a failed creation is idle
    EXPECT_EQ(0u, PlatformComLoadedModuleCount());
  }
  EXPECT_FALSE(ServerLoaded());
  EXPECT_EQ(E_POINTER, CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_IFilterMapper2, nullptr));
}

TEST_F(ComActivation, ServesBothFilterMappers) {
  struct Case {
    CLSID clsid;
    IID iid;
  };
  for (const Case& c : {Case{CLSID_FilterMapper2, IID_IFilterMapper2},
                        Case{CLSID_FilterMapper, IID_IFilterMapper}}) {
    IUnknown* mapper = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(c.clsid, nullptr, CLSCTX_INPROC_SERVER, c.iid,
                                     reinterpret_cast<void**>(&mapper)));
    ASSERT_NE(nullptr, mapper);
    EXPECT_EQ(0u, mapper->Release());

    void* object = nullptr;
    IUnknown* outer = reinterpret_cast<IUnknown*>(static_cast<uintptr_t>(0x10));
    EXPECT_EQ(CLASS_E_NOAGGREGATION,
              CoCreateInstance(c.clsid, outer, CLSCTX_INPROC_SERVER, IID_IUnknown, &object));
    EXPECT_EQ(E_NOINTERFACE,
              CoCreateInstance(c.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IClassFactory, &object));
    EXPECT_EQ(nullptr, object);

    // A test can take either mapper away, as on a system without it.
    PlatformComDisableBuiltinClass(c.clsid, TRUE);
    EXPECT_EQ(REGDB_E_CLASSNOTREG,
              CoCreateInstance(c.clsid, nullptr, CLSCTX_INPROC_SERVER, c.iid, &object));
    PlatformComDisableBuiltinClass(c.clsid, FALSE);
    ASSERT_EQ(S_OK, CoCreateInstance(c.clsid, nullptr, CLSCTX_INPROC_SERVER, c.iid, &object));
    static_cast<IUnknown*>(object)->Release();
  }
}

TEST(ComApartment, InitialiseCountsPerThread) {
  EXPECT_EQ(S_OK, CoInitialize(nullptr));
  EXPECT_EQ(S_FALSE, CoInitialize(nullptr));
  CoUninitialize();
  CoUninitialize();
  EXPECT_EQ(S_OK, CoInitialize(nullptr));
  CoUninitialize();
  CoUninitialize();  // one too many does no harm
  EXPECT_EQ(S_OK, CoInitialize(nullptr));
  CoUninitialize();
}

}  // namespace
