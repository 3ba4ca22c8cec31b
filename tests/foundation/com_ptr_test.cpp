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
