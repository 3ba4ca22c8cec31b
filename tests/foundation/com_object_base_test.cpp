// ComObjectBase: live-object count, reference counting, the query chain, aggregation.
#include "foundation/com_object_base.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace streampull {

namespace {

// The one extra interface Widget serves.
PLATFORM_DEFINE_GUID(IID_ITestWidget, 0x5b0d7c1e, 0x41a2, 0x4c3b, 0x9e, 0x10, 0x7a, 0x21, 0x33,
                     0x58, 0x0c, 0x6d);
// A GUID that nothing here serves, used to drive the E_NOINTERFACE paths.
PLATFORM_DEFINE_GUID(IID_Unserved, 0x5b0d7c1f, 0x41a2, 0x4c3b, 0x9e, 0x10, 0x7a, 0x21, 0x33, 0x58,
                     0x0c, 0x6d);

struct ITestWidget : IUnknown {
  virtual int STDMETHODCALLTYPE Answer() = 0;

 protected:
  // A protected destructor keeps anyone from deleting through an ITestWidget pointer; objects are
  // deleted as Widget.
  ~ITestWidget() = default;
};

// A minimal object built the way the module's objects are: one public interface that
// delegates, and an InnerQueryInterface that serves it before passing on to the base.
class Widget : public ComObjectBase, public ITestWidget {
 public:
  // A null outer makes the object stand alone: its outer unknown is then its own inner unknown.
  // destructions, when given, counts destructor runs.
  explicit Widget(IUnknown* outer, int* destructions = nullptr)
      : ComObjectBase(outer), destructions(destructions) {}
  ~Widget() override {
    if (destructions) ++*destructions;
    // Checks that an AddRef/Release pair made while the destructor runs, at count zero, does not
    // start a second destruction.
    if (touchSelfInDestructor) {
      // Code run by the destructor may take and drop a reference on the object.
      AddRef();
      Release();
    }
  }

  DECLARE_DELEGATING_IUNKNOWN()

  HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID iid, void** object) override {
    // Own interfaces are checked first; the base answers IUnknown with the inner unknown and
    // refuses everything else.
    if (IsEqualGUID(iid, IID_ITestWidget)) {
      // HandOutInterface takes its reference through the interface itself, so for an aggregated
      // Widget that reference lands on the outer.
      return HandOutInterface(static_cast<ITestWidget*>(this), object);
    }
    return ComObjectBase::InnerQueryInterface(iid, object);
  }
  int STDMETHODCALLTYPE Answer() override { return 42; }

  bool touchSelfInDestructor = false;

 private:
  int* destructions;
};

// An aggregating object that only counts what reaches it.
class CountingOuter : public IUnknown {
 public:
  // Hands itself out for any iid, so every delegated query shows up in queries.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    ++queries;
    *object = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
  // Never deletes itself: the object lives on the test's stack.
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }
  int queries = 0;
  // Starts at 1 for the test's own stack reference.
  LONG references = 1;
};

// A new object's count starts at 0, so a creator that takes no reference may delete it directly.
TEST(ComObjectBase, ConstructionCountsTheObjectAndStartsAtZero) {
  const LONG before = LiveObjectCount;
  Widget* widget = new Widget(nullptr);
  EXPECT_EQ(LiveObjectCount, before + 1);
  EXPECT_EQ(widget->ReferenceCount(), 0);
  EXPECT_EQ(widget->OuterUnknown(), widget->InnerAsUnknown());
  delete widget;  // an owner or creator may delete directly
  EXPECT_EQ(LiveObjectCount, before);
}

// Runs once without and once with the destructor touching the object; the count goes 1, 2, 1, 0,
// and only the drop to 0 destroys.
TEST(ComObjectBase, LastReleaseDestroysExactlyOnce) {
  for (bool touchSelf : {false, true}) {
    const LONG before = LiveObjectCount;
    int destructions = 0;
    Widget* widget = new Widget(nullptr, &destructions);
    widget->touchSelfInDestructor = touchSelf;
    EXPECT_EQ(widget->AddRef(), 1u);
    EXPECT_EQ(widget->AddRef(), 2u);
    EXPECT_EQ(widget->Release(), 1u);
    EXPECT_EQ(destructions, 0);
    EXPECT_EQ(widget->Release(), 0u);
    EXPECT_EQ(destructions, 1) << "touchSelf " << touchSelf;
    EXPECT_EQ(LiveObjectCount, before);
  }
}

// The creator's reference makes 1; each successful query adds one (2, 3, 4), while refused queries
// add nothing.
TEST(ComObjectBase, QueryChainServesOwnInterfacesThenIUnknown) {
  int destructions = 0;
  Widget* widget = new Widget(nullptr, &destructions);
  widget->InnerAddRef();  // the creator's reference

  void* object = nullptr;
  ASSERT_EQ(widget->InnerQueryInterface(IID_ITestWidget, &object), S_OK);
  EXPECT_EQ(object, static_cast<ITestWidget*>(widget));
  EXPECT_EQ(static_cast<ITestWidget*>(object)->Answer(), 42);
  EXPECT_EQ(widget->ReferenceCount(), 2);

  ASSERT_EQ(widget->QueryInterface(IID_IUnknown, &object), S_OK);
  EXPECT_EQ(object, widget->InnerAsUnknown()) << "IUnknown is the non-delegating unknown";
  EXPECT_EQ(widget->ReferenceCount(), 3);

  // The InnerUnknown seen as an IUnknown reaches the inner operations.
  IUnknown* inner = widget->InnerAsUnknown();
  ASSERT_EQ(inner->QueryInterface(IID_ITestWidget, &object), S_OK);
  EXPECT_EQ(object, static_cast<ITestWidget*>(widget));
  EXPECT_EQ(widget->ReferenceCount(), 4);

  // Set to a non-null value first, to show that a refused query clears the out-parameter.
  object = &object;
  EXPECT_EQ(widget->InnerQueryInterface(IID_Unserved, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(widget->InnerQueryInterface(IID_IUnknown, nullptr), E_POINTER);
  EXPECT_EQ(widget->ReferenceCount(), 4);

  // Three releases leave the creator's reference; the fourth drops the count to 0 and destroys the
  // object.
  for (int i = 0; i < 3; ++i) inner->Release();
  EXPECT_EQ(destructions, 0);
  EXPECT_EQ(inner->Release(), 0u);
  EXPECT_EQ(destructions, 1);
}

// Creation pattern: take a reference, query, release. When the query fails, that release is the
// last one and destroys the object.
TEST(ComObjectBase, CreationProtocolDestroysTheObjectWhenTheQueryFails) {
  int destructions = 0;
  Widget* widget = new Widget(nullptr, &destructions);
  widget->InnerAddRef();
  void* object = nullptr;
  EXPECT_EQ(widget->InnerQueryInterface(IID_Unserved, &object), E_NOINTERFACE);
  widget->InnerRelease();
  EXPECT_EQ(destructions, 1);
}

TEST(ComObjectBase, AggregatedObjectDelegatesToItsOuter) {
  CountingOuter outer;
  int destructions = 0;
  Widget* widget = new Widget(&outer, &destructions);
  EXPECT_EQ(widget->OuterUnknown(), &outer);

  // What the aggregating object receives at creation: the inner object's own unknown.
  void* object = nullptr;
  ASSERT_EQ(widget->InnerQueryInterface(IID_IUnknown, &object), S_OK);
  IUnknown* inner = static_cast<IUnknown*>(object);
  EXPECT_EQ(inner, widget->InnerAsUnknown());
  // The outer's count stays at 1: making the Widget aggregated added no reference on it.
  EXPECT_EQ(outer.references, 1) << "the inner object holds no reference on the outer";

  // Through the public interface everything is answered by the outer object.
  ITestWidget* iface = widget;
  // Calls through the public interface reach the outer, so the outer counts 1→2 while the Widget's
  // own count is untouched.
  EXPECT_EQ(iface->AddRef(), 2u);
  EXPECT_EQ(outer.references, 2);
  // The query goes to the outer, which returns itself and adds a reference (2→3); the two releases
  // below bring it back to 1.
  EXPECT_EQ(iface->QueryInterface(IID_IUnknown, &object), S_OK);
  EXPECT_EQ(object, &outer);
  EXPECT_EQ(outer.queries, 1);
  iface->Release();
  iface->Release();
  EXPECT_EQ(outer.references, 1);
  EXPECT_EQ(widget->ReferenceCount(), 1) << "only the inner unknown's reference";

  // A reference handed out for the inner's interface also goes to the outer.
  ASSERT_EQ(inner->QueryInterface(IID_ITestWidget, &object), S_OK);
  EXPECT_EQ(outer.references, 2);
  static_cast<ITestWidget*>(object)->Release();

  // Releasing the inner unknown's only reference destroys the Widget; the outer is left at 1.
  inner->Release();
  EXPECT_EQ(destructions, 1);
}

// With an aggregated Widget, the reference goes to the outer (1→2) and the Widget's own count
// stays 0, which is why a direct delete is allowed afterwards.
TEST(HandOutInterface, StoresAndAddsAReferenceThroughTheInterface) {
  CountingOuter outer;
  Widget* widget = new Widget(&outer);
  void* object = nullptr;
  EXPECT_EQ(HandOutInterface(static_cast<ITestWidget*>(widget), &object), S_OK);
  EXPECT_EQ(object, static_cast<ITestWidget*>(widget));
  EXPECT_EQ(outer.references, 2);
  EXPECT_EQ(HandOutInterface(static_cast<ITestWidget*>(widget), nullptr), E_POINTER);
  EXPECT_EQ(outer.references, 2);
  EXPECT_EQ(widget->ReferenceCount(), 0);
  delete widget;
}

// The main thread's reference and one per thread are taken before any thread starts, so the count
// cannot reach zero inside the loops. After the main thread releases its own, the last thread's
// final Release is the one that destroys.
TEST(ComObjectBase, ConcurrentReferencesDestroyOnce) {
  const LONG before = LiveObjectCount;
  int destructions = 0;
  Widget* widget = new Widget(nullptr, &destructions);
  widget->AddRef();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    widget->AddRef();  // each thread's own reference, released by that thread last
    threads.emplace_back([widget] {
      for (int i = 0; i < 10000; ++i) {
        widget->AddRef();
        widget->Release();
      }
      widget->Release();
    });
  }
  widget->Release();
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(destructions, 1);
  EXPECT_EQ(LiveObjectCount, before);
}

}  // namespace

}  // namespace streampull
