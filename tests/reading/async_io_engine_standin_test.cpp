// The I/O engine's use of the platform (threads started, counted by the stand-in) and
// its handling of failed thread, event and request creation (forced by the stand-in).
#include <gtest/gtest.h>
#include <platform_test_controls.h>

#include "engine_test_fixture.h"

SP_DEFINE_ALLOCATION_HOOKS()

namespace streampull {

namespace {

TEST_F(EngineTest, FirstQueuedReadStartsTheOnlyWorker) {
  BYTE buffer[16];
  LONG actual = 0;
  ASSERT_EQ(engine->SyncReadAligned(0, 16, buffer, &actual, nullptr), S_OK);
  EXPECT_EQ(engine->SyncRead(3, 5, buffer), S_OK);
  EXPECT_EQ(PlatformCallCount(kFaultThread), 0) << "synchronous reads use no thread";
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(engine->QueueRequest(i, 16, ReadAlignment::kAny, buffer, nullptr, i), S_OK);
  for (int i = 0; i < 5; ++i) {
    Collected got = Collect();
    EXPECT_EQ(got.result, S_OK);
    EXPECT_EQ(got.user, static_cast<DWORD_PTR>(i)) << "performed and handed back in order";
  }
  EXPECT_EQ(PlatformCallCount(kFaultThread), 1);
  std::vector<ScriptedStream::ReadCall> reads = stream.Reads();
  ASSERT_EQ(reads.size(), 7u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(reads[2 + i].position, i);
}

// A worker that cannot be started fails the request, even when the system leaves no last
// error (0 would read as success), and the refused request does not stay queued.
TEST_F(EngineTest, FailedThreadCreationLeavesNothingQueued) {
  const struct {
    DWORD lastError;
    HRESULT result;
  } cases[] = {
      {ERROR_NO_SYSTEM_RESOURCES, HRESULT_FROM_WIN32(ERROR_NO_SYSTEM_RESOURCES)},
      {0, E_FAIL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lastError);
    engine.reset(new AsyncIoEngine(&source));
    PlatformResetFaults();
    const LONG readsBefore = stream.ReadCalls();
    BYTE first[20], second[20];
    PlatformSetFaultError(kFaultThread, c.lastError);
    PlatformFailNthCall(kFaultThread, 1);
    EXPECT_EQ(engine->QueueRequest(0, 20, ReadAlignment::kAny, first, Context(1), 1), c.result);
    EXPECT_EQ(Collect(0).result, VFW_E_TIMEOUT);

    // The engine stays usable: the next request starts the worker.
    ASSERT_EQ(engine->QueueRequest(20, 20, ReadAlignment::kAny, second, Context(2), 2), S_OK);
    Collected got = Collect();
    EXPECT_EQ(got.result, S_OK);
    EXPECT_EQ(got.user, 2u);
    EXPECT_EQ(Collect(0).result, VFW_E_TIMEOUT) << "the refused request never comes back";
    EXPECT_EQ(stream.ReadCalls() - readsBefore, 1);
    EXPECT_EQ(PlatformCallCount(kFaultThread), 2);
  }
}

TEST_F(EngineTest, FailedRequestAllocation) {
  BYTE buffer[20];
  allocation_hooks::FailNth(1);
  EXPECT_EQ(engine->QueueRequest(0, 20, ReadAlignment::kAny, buffer, nullptr, 1), E_OUTOFMEMORY);
  EXPECT_EQ(PlatformCallCount(kFaultThread), 0);
  ASSERT_EQ(engine->QueueRequest(0, 20, ReadAlignment::kAny, buffer, nullptr, 2), S_OK);
  EXPECT_EQ(Collect().user, 2u);
}

// The engine's sleeps and wake-ups need no kernel events: it creates none, and with event
// creation failing queued reads, flushes and synchronous reads all work.
TEST(EngineEvents, NoEventIsNeeded) {
  ScriptedStream stream(100);
  ComStreamSource source;
  source.SetStream(&stream);
  PlatformResetFaults();
  PlatformFailNthCall(kFaultEvent, 1);
  {
    AsyncIoEngine engine(&source);
    BYTE buffer[10];
    ASSERT_EQ(engine.QueueRequest(0, 10, ReadAlignment::kAny, buffer, nullptr, 5), S_OK);
    IMediaSample* context = nullptr;
    DWORD_PTR user = 0;
    LONG actual = 0;
    EXPECT_EQ(engine.WaitForNext(INFINITE, &context, &user, &actual), S_OK);
    EXPECT_EQ(user, 5u);
    EXPECT_EQ(engine.SyncRead(0, 10, buffer), S_OK);
    EXPECT_EQ(engine.BeginFlush(), S_OK);
    EXPECT_EQ(engine.EndFlush(), S_OK);
  }
  EXPECT_EQ(PlatformCallCount(kFaultEvent), 0);
  PlatformResetFaults();
}

}  // namespace

}  // namespace streampull
