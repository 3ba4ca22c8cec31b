// The module's class factory and unload rule, reached as a host reaches them: through
// the exports of the loaded module file.
#include <gtest/gtest.h>
#include <objbase.h>
#include <strmif.h>

#include "foundation/com_ptr.h"
#include "host_module.h"
#include "stream_pull_load.h"
#include "support/allocation_hooks.h"

SP_DEFINE_ALLOCATION_HOOKS()

namespace streampull {

namespace {

class ModuleFactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module.Complete());
    ASSERT_EQ(S_OK, module.canUnloadNow());
  }
  void TearDown() override {
    allocation_hooks::Reset();
    // Every test gives back what it took: the module may be unloaded again.
    EXPECT_EQ(S_OK, module.canUnloadNow());
  }

  HRESULT GetFactory(ComPtr<IClassFactory>* factory) {
    return module.getClassObject(CLSID_StreamPullFilter, IID_IClassFactory,
                                 reinterpret_cast<void**>(factory->Receive()));
  }

  LoadedModule module{ModulePath()};
};

TEST_F(ModuleFactoryTest, ShowsOnlyItsEntryPoints) {
  for (const char* hidden : {"DllMain", "RunInitRoutines", "CreateStreamPullFilter", "ClassTable",
                             "LiveObjectCount", "serverLockCount"}) {
    EXPECT_EQ(nullptr, GetProcAddress(module.handle, hidden)) << hidden;
  }
}

TEST_F(ModuleFactoryTest, GetClassObjectArguments) {
  // {0D6C9F3E-2B41-4F7A-9E55-7A1C2B3D4E5F}: a class the module does not have.
  const GUID otherClass = {
      0x0d6c9f3e, 0x2b41, 0x4f7a, {0x9e, 0x55, 0x7a, 0x1c, 0x2b, 0x3d, 0x4e, 0x5f}};
  struct Case {
    const char* what;
    const GUID* classId;
    const GUID* iid;
    bool nullOut;
    HRESULT expected;
  };
  const Case cases[] = {
      {"class factory", &CLSID_StreamPullFilter, &IID_IClassFactory, false, S_OK},
      {"unknown", &CLSID_StreamPullFilter, &IID_IUnknown, false, S_OK},
      {"other class", &otherClass, &IID_IClassFactory, false, CLASS_E_CLASSNOTAVAILABLE},
      {"other interface, tested first", &otherClass, &IID_IPin, false, E_NOINTERFACE},
      {"null out pointer", &CLSID_StreamPullFilter, &IID_IClassFactory, true, E_POINTER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    void* sentinel = reinterpret_cast<void*>(0x1);
    void* object = sentinel;
    EXPECT_EQ(c.expected, module.getClassObject(*c.classId, *c.iid, c.nullOut ? nullptr : &object));
    if (FAILED(c.expected)) {
      EXPECT_EQ(c.nullOut ? sentinel : nullptr, object);
      EXPECT_EQ(S_OK, module.canUnloadNow());
      continue;
    }
    IClassFactory* factory = static_cast<IClassFactory*>(object);
    EXPECT_EQ(S_FALSE, module.canUnloadNow());  // the factory is alive
    EXPECT_EQ(2u, factory->AddRef());           // handed out with one reference
    factory->Release();
    EXPECT_EQ(0u, factory->Release());
  }
}

TEST_F(ModuleFactoryTest, FactoryAllocationFailure) {
  allocation_hooks::FailNth(1);
  ComPtr<IClassFactory> factory;
  EXPECT_EQ(E_OUTOFMEMORY, GetFactory(&factory));
  EXPECT_EQ(nullptr, factory.Get());
}

TEST_F(ModuleFactoryTest, LiveObjectsAndLocksHoldTheModule) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(S_OK, GetFactory(&factory));
  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IBaseFilter,
                                          reinterpret_cast<void**>(filter.Receive())));
  factory.Reset();
  EXPECT_EQ(S_FALSE, module.canUnloadNow());  // the filter is alive
  filter.Reset();
  EXPECT_EQ(S_OK, module.canUnloadNow());

  ASSERT_EQ(S_OK, GetFactory(&factory));
  EXPECT_EQ(S_OK, factory->LockServer(TRUE));
  factory.Reset();
  EXPECT_EQ(S_FALSE, module.canUnloadNow());  // the lock alone holds it
  ASSERT_EQ(S_OK, GetFactory(&factory));
  EXPECT_EQ(S_OK, factory->LockServer(FALSE));
  factory.Reset();
}

// Whatever way creation fails, nothing is handed out and nothing stays alive.
TEST_F(ModuleFactoryTest, FailedCreationLeavesNothingAlive) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(S_OK, GetFactory(&factory));
  struct Case {
    const char* what;
    const GUID* iid;
    bool failAllocation;
    HRESULT expected;
  };
  const Case cases[] = {
      {"interface the filter does not serve", &IID_IPin, false, E_NOINTERFACE},
      {"filter cannot be allocated", &IID_IBaseFilter, true, E_OUTOFMEMORY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.failAllocation) allocation_hooks::FailNth(1);
    void* object = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(c.expected, factory->CreateInstance(nullptr, *c.iid, &object));
    allocation_hooks::Reset();
    EXPECT_EQ(nullptr, object);
  }
  factory.Reset();
  EXPECT_EQ(S_OK, module.canUnloadNow());
}

// An aggregating object that keeps the filter as its inner object and exposes the
// filter's IStreamPullLoad as its own.
class AggregatingObject : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (IsEqualGUID(iid, IID_IUnknown)) {
      *object = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    if (IsEqualGUID(iid, IID_IStreamPullLoad) && inner) return inner->QueryInterface(iid, object);
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count; }
  ULONG STDMETHODCALLTYPE Release() override { return --count; }

  ULONG count = 1;
  ComPtr<IUnknown> inner;
};

TEST_F(ModuleFactoryTest, AggregationThroughCreateInstance) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(S_OK, GetFactory(&factory));
  AggregatingObject outer;

  // Only the inner unknown may be asked for; anything else creates nothing.
  void* refused = nullptr;
  EXPECT_EQ(E_NOINTERFACE, factory->CreateInstance(&outer, IID_IBaseFilter, &refused));
  EXPECT_EQ(nullptr, refused);
  EXPECT_EQ(1u, outer.count);

  ASSERT_EQ(S_OK, factory->CreateInstance(&outer, IID_IUnknown,
                                          reinterpret_cast<void**>(outer.inner.Receive())));
  EXPECT_EQ(1u, outer.count);  // the inner object holds no reference on its outer

  // The filter's interfaces reached through the outer object count on the outer object
  // and answer its identity.
  ComPtr<IStreamPullLoad> load;
  ASSERT_EQ(S_OK,
            outer.QueryInterface(IID_IStreamPullLoad, reinterpret_cast<void**>(load.Receive())));
  EXPECT_EQ(2u, outer.count);
  ComPtr<IUnknown> identity;
  ASSERT_EQ(S_OK, load->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(identity.Receive())));
  EXPECT_EQ(static_cast<IUnknown*>(&outer), identity.Get());
  identity.Reset();
  load.Reset();
  EXPECT_EQ(1u, outer.count);

  factory.Reset();
  EXPECT_EQ(S_FALSE, module.canUnloadNow());  // the inner filter is alive
  outer.inner.Reset();
}

}  // namespace

}  // namespace streampull
