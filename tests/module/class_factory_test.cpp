// The class factory and the module's unload rule, with a class table row of the test's
// own so that every creation outcome can be produced.
#include "module/class_factory.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/com_object_base.h"
#include "foundation/counted_object.h"
#include "module/module_entry.h"
#include "stream_pull_load.h"
#include "support/refusing_unknown.h"
#include "support/release_probe_stream.h"

namespace streampull {

namespace {

// {A1C53A52-0B7E-4E39-9D7B-3D1F4C5E6A01}
constexpr GUID IID_IProbe = {
    0xa1c53a52, 0x0b7e, 0x4e39, {0x9d, 0x7b, 0x3d, 0x1f, 0x4c, 0x5e, 0x6a, 0x01}};
// {A1C53A52-0B7E-4E39-9D7B-3D1F4C5E6A02}
constexpr GUID IID_IUnserved = {
    0xa1c53a52, 0x0b7e, 0x4e39, {0x9d, 0x7b, 0x3d, 0x1f, 0x4c, 0x5e, 0x6a, 0x02}};

struct IProbe : IUnknown {
  virtual int STDMETHODCALLTYPE Marker() = 0;

 protected:
  ~IProbe() = default;
};

// The created class: one interface of its own besides the inner unknown.
class ProbeObject : public ComObjectBase, public IProbe {
 public:
  explicit ProbeObject(IUnknown* outer) : ComObjectBase(outer) { ++alive; }
  ~ProbeObject() override { --alive; }
  DECLARE_DELEGATING_IUNKNOWN()
  HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID iid, void** object) override {
    if (IsEqualGUID(iid, IID_IProbe)) return HandOutInterface(static_cast<IProbe*>(this), object);
    return ComObjectBase::InnerQueryInterface(iid, object);
  }
  int STDMETHODCALLTYPE Marker() override { return 42; }

  static std::atomic<int> alive;
};
std::atomic<int> ProbeObject::alive{0};

// What the creation function does on its next call.
enum class Creation { kObject, kNullWithFailure, kNullWithoutStatus, kObjectWithFailure };
Creation nextCreation = Creation::kObject;
int creationCalls = 0;
IUnknown* lastOuter = nullptr;
ProbeObject* lastCreated = nullptr;

const HRESULT kConstructionFailure = E_ACCESSDENIED;

ComObjectBase* CreateProbe(IUnknown* outer, HRESULT* status) {
  ++creationCalls;
  lastOuter = outer;
  lastCreated = nullptr;
  switch (nextCreation) {
    case Creation::kNullWithFailure:
      *status = kConstructionFailure;
      return nullptr;
    case Creation::kNullWithoutStatus:
      return nullptr;
    case Creation::kObjectWithFailure:
      *status = kConstructionFailure;
      break;
    case Creation::kObject:
      break;
  }
  lastCreated = new ProbeObject(outer);
  return lastCreated;
}

// {A1C53A52-0B7E-4E39-9D7B-3D1F4C5E6A10}
constexpr GUID CLSID_Probe = {
    0xa1c53a52, 0x0b7e, 0x4e39, {0x9d, 0x7b, 0x3d, 0x1f, 0x4c, 0x5e, 0x6a, 0x10}};
const FactoryTemplate kProbeRow = {OLESTR("Probe"), &CLSID_Probe, CreateProbe, nullptr, nullptr};

class ClassFactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nextCreation = Creation::kObject;
    creationCalls = 0;
    factory = new ClassFactory(&kProbeRow);
    factory->AddRef();
    liveBefore = LiveObjectCount;
  }
  void TearDown() override {
    EXPECT_EQ(0u, factory->Release());
    EXPECT_EQ(0, ProbeObject::alive.load());
  }

  ClassFactory* factory = nullptr;
  LONG liveBefore = 0;
};

TEST_F(ClassFactoryTest, CreationOutcomes) {
  struct Case {
    const char* what;
    Creation creation;
    const GUID* iid;
    HRESULT expected;
    bool handsOut;
  };
  const Case cases[] = {
      {"served interface", Creation::kObject, &IID_IProbe, S_OK, true},
      {"inner unknown", Creation::kObject, &IID_IUnknown, S_OK, true},
      {"interface the object does not serve", Creation::kObject, &IID_IUnserved, E_NOINTERFACE,
       false},
      {"creation fails with a status", Creation::kNullWithFailure, &IID_IProbe,
       kConstructionFailure, false},
      {"creation returns nothing silently", Creation::kNullWithoutStatus, &IID_IProbe,
       E_OUTOFMEMORY, false},
      {"constructor reports a failure", Creation::kObjectWithFailure, &IID_IProbe,
       kConstructionFailure, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    nextCreation = c.creation;
    void* object = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(c.expected, factory->CreateInstance(nullptr, *c.iid, &object));
    if (!c.handsOut) {
      // Nothing handed out (the caller's pointer is null, whatever it held before) and
      // nothing left alive: the failed object was destroyed.
      EXPECT_EQ(nullptr, object);
      EXPECT_EQ(0, ProbeObject::alive.load());
      EXPECT_EQ(liveBefore, LiveObjectCount);
      continue;
    }
    ASSERT_NE(nullptr, object);
    EXPECT_EQ(1, ProbeObject::alive.load());
    EXPECT_EQ(1, lastCreated->ReferenceCount());
    EXPECT_EQ(liveBefore + 1, LiveObjectCount);
    EXPECT_EQ(0u, static_cast<IUnknown*>(object)->Release());
    EXPECT_EQ(liveBefore, LiveObjectCount);
  }
}

TEST_F(ClassFactoryTest, NullOutPointerCreatesNothing) {
  EXPECT_EQ(E_POINTER, factory->CreateInstance(nullptr, IID_IProbe, nullptr));
  EXPECT_EQ(0, creationCalls);
}

TEST_F(ClassFactoryTest, AggregationHandsOutTheInnerUnknown) {
  RefusingUnknown outer;  // an aggregating object: only its identity matters here
  void* object = nullptr;
  ASSERT_EQ(S_OK, factory->CreateInstance(&outer, IID_IUnknown, &object));
  EXPECT_EQ(&outer, lastOuter);
  ASSERT_NE(nullptr, lastCreated);
  EXPECT_EQ(lastCreated->InnerAsUnknown(), object);
  EXPECT_EQ(1, lastCreated->ReferenceCount());
  // The inner object's public interfaces now delegate to the outer object.
  IProbe* probe = nullptr;
  ASSERT_EQ(S_OK, lastCreated->InnerQueryInterface(IID_IProbe, reinterpret_cast<void**>(&probe)));
  EXPECT_EQ(2, outer.RefCount());
  probe->Release();
  EXPECT_EQ(1, outer.RefCount());
  EXPECT_EQ(0u, static_cast<IUnknown*>(object)->Release());
}

TEST_F(ClassFactoryTest, AggregationForAnyOtherInterfaceIsRefusedBeforeCreation) {
  RefusingUnknown outer;  // an aggregating object: only its identity matters here
  void* object = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(E_NOINTERFACE, factory->CreateInstance(&outer, IID_IProbe, &object));
  EXPECT_EQ(nullptr, object);
  EXPECT_EQ(0, creationCalls);
  EXPECT_EQ(1, outer.RefCount());
}

TEST_F(ClassFactoryTest, QueryInterface) {
  struct Case {
    const GUID* iid;
    HRESULT expected;
  };
  const Case cases[] = {
      {&IID_IUnknown, S_OK}, {&IID_IClassFactory, S_OK}, {&IID_IProbe, E_NOINTERFACE}};
  for (const Case& c : cases) {
    void* object = reinterpret_cast<void*>(0x1);
    ASSERT_EQ(c.expected, factory->QueryInterface(*c.iid, &object));
    if (FAILED(c.expected)) {
      EXPECT_EQ(nullptr, object);
      continue;
    }
    EXPECT_EQ(static_cast<IClassFactory*>(factory), object);
    EXPECT_EQ(1u, factory->Release());  // back to the fixture's reference
  }
  EXPECT_EQ(E_POINTER, factory->QueryInterface(IID_IUnknown, nullptr));
  // A null out-parameter is refused before the ID is looked at.
  EXPECT_EQ(E_POINTER, factory->QueryInterface(IID_IProbe, nullptr));
}

TEST_F(ClassFactoryTest, LockServerCounts) {
  struct Step {
    BOOL lock;
    LONG expected;
  };
  // An unlock without a lock takes the count below zero; the next lock brings it back.
  const Step steps[] = {{TRUE, 1}, {TRUE, 2}, {FALSE, 1}, {FALSE, 0}, {FALSE, -1}, {TRUE, 0}};
  for (const Step& step : steps) {
    EXPECT_EQ(S_OK, factory->LockServer(step.lock));
    EXPECT_EQ(step.expected, serverLockCount);
  }
}

TEST(DllCanUnloadNow, FollowsLiveObjectsAndPositiveLocks) {
  ASSERT_EQ(0, LiveObjectCount);
  ASSERT_EQ(S_OK, DllCanUnloadNow());

  ClassFactory* factory = new ClassFactory(&kProbeRow);
  factory->AddRef();
  EXPECT_EQ(S_FALSE, DllCanUnloadNow());  // a factory is a live object
  factory->LockServer(TRUE);
  EXPECT_EQ(0u, factory->Release());
  EXPECT_EQ(S_FALSE, DllCanUnloadNow());  // only the lock holds the module now

  ClassFactory* other = new ClassFactory(&kProbeRow);
  other->AddRef();
  other->LockServer(FALSE);
  other->LockServer(FALSE);  // below zero
  other->Release();
  EXPECT_EQ(-1, serverLockCount);
  EXPECT_EQ(S_OK, DllCanUnloadNow());  // only a positive count holds the module
  serverLockCount = 0;
}

// The module's code runs until the last of a filter's members is gone: the filter's stream
// is released during its destruction, and a stream that asks DllCanUnloadNow from that
// Release (as a host's CoFreeUnusedLibraries on another thread could at that moment) must
// be told the module is still in use.
TEST(DllCanUnloadNow, AnswersSFalseUntilAReleasedFilterHasReleasedItsStream) {
  ASSERT_EQ(S_OK, DllCanUnloadNow());
  ReleaseProbeStream stream(64);
  HRESULT answer = E_FAIL;
  stream.onLastForeignRelease = [&answer] { answer = DllCanUnloadNow(); };

  IClassFactory* factory = nullptr;
  ASSERT_EQ(S_OK, DllGetClassObject(CLSID_StreamPullFilter, IID_IClassFactory,
                                    reinterpret_cast<void**>(&factory)));
  IStreamPullLoad* load = nullptr;
  ASSERT_EQ(S_OK,
            factory->CreateInstance(nullptr, IID_IStreamPullLoad, reinterpret_cast<void**>(&load)));
  factory->Release();
  ASSERT_EQ(S_OK, load->LoadStream(OLESTR("probe"), &stream, nullptr));
  EXPECT_EQ(S_FALSE, DllCanUnloadNow());

  EXPECT_EQ(0u, load->Release());
  EXPECT_EQ(S_FALSE, answer) << "the module was free to unload while its code still ran";
  EXPECT_EQ(1, stream.RefCount());
  EXPECT_EQ(S_OK, DllCanUnloadNow());
}

// References and server locks are taken and dropped from many threads at once: no
// update may be lost (and ThreadSanitizer sees no race).
TEST(ClassFactoryConcurrency, CountsSurviveConcurrentUpdates) {
  ClassFactory* factory = new ClassFactory(&kProbeRow);
  factory->AddRef();
  const int kThreads = 4;
  const int kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([factory] {
      for (int i = 0; i < kRounds; ++i) {
        factory->AddRef();
        factory->LockServer(TRUE);
        factory->LockServer(FALSE);
        factory->Release();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(0, serverLockCount);
  EXPECT_EQ(2u, factory->AddRef());
  EXPECT_EQ(1u, factory->Release());
  EXPECT_EQ(0u, factory->Release());
  EXPECT_EQ(S_OK, DllCanUnloadNow());
}

}  // namespace

}  // namespace streampull
