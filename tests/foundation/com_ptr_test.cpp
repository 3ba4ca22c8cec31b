// ComPtr: every reference it takes is given back exactly once.
#include "foundation/com_ptr.h"

#include <gtest/gtest.h>

#include <utility>

#include "support/scripted_stream.h"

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
