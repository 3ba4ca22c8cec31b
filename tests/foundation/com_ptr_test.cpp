// ComPtr: every reference it takes is given back exactly once.
#include "foundation/com_ptr.h"

#include <gtest/gtest.h>

#include <utility>

#include "support/scripted_stream.h"

namespace streampull {

TEST(ComPtr, BalancesReferences) {
  ScriptedStream stream(0);
  {
    ComPtr<IStream> first(&stream);
    EXPECT_EQ(stream.RefCount(), 2);
    ComPtr<IStream> copy = first;
    EXPECT_EQ(stream.RefCount(), 3);
    ComPtr<IStream> moved = std::move(copy);
    EXPECT_FALSE(copy);
    EXPECT_EQ(stream.RefCount(), 3);
    moved = first;  // copy-assign over a held reference
    EXPECT_EQ(stream.RefCount(), 3);
    ComPtr<IStream>& alias = moved;
    moved = alias;  // self-assignment keeps the reference
    EXPECT_EQ(stream.RefCount(), 3);
    moved.Reset();
    EXPECT_EQ(stream.RefCount(), 2);

    IStream* detached = first.Detach();
    EXPECT_EQ(stream.RefCount(), 2) << "Detach hands the reference over";
    ComPtr<IStream> attached;
    attached.Attach(detached);
    EXPECT_EQ(stream.RefCount(), 2) << "Attach takes it over";
    EXPECT_EQ(attached.Get(), &stream);

    ComPtr<IStream> received;
    ASSERT_EQ(stream.QueryInterface(IID_IStream, reinterpret_cast<void**>(received.Receive())),
              S_OK);
    EXPECT_EQ(stream.RefCount(), 3);
    stream.QueryInterface(IID_IStream, reinterpret_cast<void**>(received.Receive()));
    EXPECT_EQ(stream.RefCount(), 3) << "Receive released the previous reference";
    EXPECT_EQ(received->Commit(0), S_OK);
  }
  EXPECT_EQ(stream.RefCount(), 1);
}

// A stream that notes when its count reaches zero: for a real object that is its
// destruction.
class ZeroNotingStream : public ScriptedStream {
 public:
  ZeroNotingStream() : ScriptedStream(0) {}
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG count = ScriptedStream::Release();
    if (count == 0) reachedZero = true;
    return count;
  }
  bool reachedZero = false;
};

// Assigning a ComPtr to itself when it holds the object's last reference: the new
// reference must be taken before the old one goes, or the object is destroyed on the way.
TEST(ComPtr, SelfAssignmentOfTheLastReferenceKeepsTheObject) {
  ZeroNotingStream stream;
  ComPtr<IStream> only(&stream);
  stream.Release();  // the ComPtr's reference is now the last
  ComPtr<IStream>& alias = only;
  only = alias;
  EXPECT_FALSE(stream.reachedZero) << "the last reference went before the new one was taken";
  EXPECT_EQ(stream.RefCount(), 1);
  stream.AddRef();  // the test's own again, so the ComPtr's release leaves the stream alive
}

// CopyTo hands out a reference of the receiver's own: the stream's count rises by one and
// falls back when the receiver releases; a null out-parameter is refused untouched.
TEST(ComPtr, CopyToHandsOutAReferenceOfItsOwn) {
  ScriptedStream stream(0);
  {
    ComPtr<IStream> held(&stream);
    IStream* out = nullptr;
    ASSERT_EQ(held.CopyTo(&out), S_OK);
    EXPECT_EQ(out, &stream);
    EXPECT_EQ(stream.RefCount(), 3) << "CopyTo must add the receiver's reference";
    out->Release();
    EXPECT_EQ(held.CopyTo(nullptr), E_POINTER);
    EXPECT_EQ(stream.RefCount(), 2);

    ComPtr<IStream> empty;
    IStream* cleared = &stream;
    EXPECT_EQ(empty.CopyTo(&cleared), S_OK);
    EXPECT_EQ(cleared, nullptr) << "an empty ComPtr hands out null";
  }
  EXPECT_EQ(stream.RefCount(), 1);
}

// As: one row per case, each checking the result, what the target holds afterwards and
// that every reference taken is balanced (the target's previous reference released).
TEST(ComPtr, AsQueriesIntoAnotherComPtr) {
  struct Case {
    const char* name;
    bool sourceHolds;
    const IID* iid;
    bool targetHeldBefore;
    HRESULT expected;
    bool targetHoldsAfter;
  };
  const Case cases[] = {
      {"supported interface", true, &IID_ISequentialStream, false, S_OK, true},
      {"replaces the target's reference", true, &IID_ISequentialStream, true, S_OK, true},
      {"unsupported interface", true, &IID_IClassFactory, true, E_NOINTERFACE, false},
      {"empty source", false, &IID_ISequentialStream, true, E_POINTER, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedStream stream(0);
    {
      ComPtr<IStream> source;
      if (c.sourceHolds) source = ComPtr<IStream>(&stream);
      ComPtr<ISequentialStream> target;
      if (c.targetHeldBefore) target = ComPtr<ISequentialStream>(&stream);
      const LONG before = stream.RefCount();
      EXPECT_EQ(source.As(*c.iid, &target), c.expected);
      EXPECT_EQ(static_cast<bool>(target), c.targetHoldsAfter);
      if (c.targetHoldsAfter) {
        EXPECT_EQ(target.Get(), static_cast<ISequentialStream*>(&stream));
      }
      const LONG expectedCount =
          before + (c.targetHoldsAfter ? 1 : 0) - (c.targetHeldBefore ? 1 : 0);
      EXPECT_EQ(stream.RefCount(), expectedCount);
    }
    EXPECT_EQ(stream.RefCount(), 1);
  }
  ScriptedStream stream(0);
  ComPtr<IStream> source(&stream);
  EXPECT_EQ(source.As<ISequentialStream>(IID_ISequentialStream, nullptr), E_POINTER);
  EXPECT_EQ(stream.RefCount(), 2);
}

}  // namespace streampull
