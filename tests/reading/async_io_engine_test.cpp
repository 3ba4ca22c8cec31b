// AsyncIoEngine: statuses and the end-of-data rule, alignment, the worker thread,
// flushing, destruction, failures and concurrent use.
#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "engine_test_fixture.h"

SP_DEFINE_ALLOCATION_HOOKS()

namespace streampull {

namespace {

TEST_P(EngineReadCases, QueuedAndSynchronous) {
  const ReadCase& c = GetParam();
  stream.SetReportedSize(static_cast<ULONGLONG>(c.streamSize));
  stream.SetMaxBytesPerRead(c.readLimit);
  stream.SetReadResult(c.streamResult);
  stream.SetStatResult(c.statResult);
  stream.SetSeekResult(c.seekResult);
  const bool positions = SUCCEEDED(c.statResult) && SUCCEEDED(c.seekResult);

  // Refused reads write nothing, so a small buffer serves the huge lengths too.
  const bool reads = c.position >= 0 && c.position <= c.streamSize;
  std::vector<BYTE> buffer(reads && c.length > 0 ? c.length : 1);
  ASSERT_EQ(engine->QueueRequest(c.position, c.length, ReadAlignment::kAligned, buffer.data(),
                                 Context(1), 77),
            S_OK);
  Collected got = Collect();
  EXPECT_EQ(got.result, c.queued);
  EXPECT_EQ(got.actual, c.actual);
  EXPECT_EQ(got.context, Context(1));
  EXPECT_EQ(got.user, 77u);
  if (reads && SUCCEEDED(got.result)) {
    EXPECT_TRUE(HoldsPattern(buffer.data(), c.position, got.actual));
  }

  std::vector<BYTE> syncBuffer(buffer.size());
  LONG actual = -1;
  EXPECT_EQ(engine->SyncReadAligned(c.position, c.length, syncBuffer.data(), &actual, nullptr),
            c.sync);
  EXPECT_EQ(actual, c.actual);
  if (reads && SUCCEEDED(c.sync)) {
    EXPECT_TRUE(HoldsPattern(syncBuffer.data(), c.position, actual));
  }
  EXPECT_EQ(engine->SyncRead(c.position, c.length, syncBuffer.data()), c.sync);
  if (!positions) {
    EXPECT_EQ(stream.ReadCalls(), 0) << "nothing read where positioning failed";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, EngineReadCases,
    ::testing::Values(
        ReadCase{"whole", kSize, 0, S_OK, 100, 1000, S_OK, S_OK, 1000},
        ReadCase{"shortAtTheEnd", kSize, 0, S_OK, kSize - 10, 100, S_OK, S_FALSE, 10},
        ReadCase{"atTheEnd", kSize, 0, S_OK, kSize, 50, S_OK, S_FALSE, 0},
        ReadCase{"zeroAtTheEnd", kSize, 0, S_OK, kSize, 0, S_OK, S_OK, 0},
        ReadCase{"beyondTheEnd", kSize, 0, S_OK, kSize + 1, 50, E_FAIL, S_FALSE, 50},
        ReadCase{"shortInTheMiddle", kSize, 7, S_OK, 0, 100, E_FAIL, S_FALSE, 7},
        ReadCase{"shortReadIsSuccessCodeSFalse", kSize, 0, S_FALSE, 0, 100, S_OK, S_OK, 100},
        ReadCase{"readFailure", kSize, 0, STG_E_READFAULT, 0, 100, STG_E_READFAULT, STG_E_READFAULT,
                 100},
        // A refused negative position never counts as ending at the size, even where
        // position + length equals it.
        ReadCase{"negativeEndingAtSize", 0, 0, S_OK, -50, 50, E_FAIL, S_FALSE, 50},
        ReadCase{"hugePosition", kSize, 0, S_OK, INT64_MAX, 0x7FFFFFFF, E_FAIL, S_FALSE,
                 0x7FFFFFFF},
        ReadCase{"mostNegativePosition", kSize, 0, S_OK, INT64_MIN, 100, E_FAIL, S_FALSE, 100},
        // The stream cannot tell its size or cannot move: its status, nothing read.
        ReadCase{"statFails", kSize, 0, S_OK, 100, 100, STG_E_ACCESSDENIED, STG_E_ACCESSDENIED, 100,
                 STG_E_ACCESSDENIED},
        ReadCase{"statFailsAtZero", kSize, 0, S_OK, 0, 0, STG_E_ACCESSDENIED, STG_E_ACCESSDENIED, 0,
                 STG_E_ACCESSDENIED},
        ReadCase{"seekFails", kSize, 0, S_OK, 100, 100, STG_E_INVALIDFUNCTION,
                 STG_E_INVALIDFUNCTION, 100, S_OK, STG_E_INVALIDFUNCTION}),
    [](const auto& info) { return std::string(info.param.name); });

// A queued read is settled when it is performed: what happens to the source between then
// and its collection (the stream grows, shrinks, is replaced, or cannot tell its size)
// does not change its result. In particular a refused positioning never turns into a
// success because the source later ends where the refused range would have ended.
TEST(EngineQueuedResult, SettledWhenPerformed) {
  enum Change { kGrow, kShrink, kReplace, kStatFails };
  const struct {
    const char* name;
    ULONG readLimit;
    LONGLONG position;
    LONG length;
    Change change;
    ULONGLONG changedSize;
    HRESULT result;
    LONG actual;
  } cases[] = {
      {"refused, then grows to cover it", 0, 1500, 500, kGrow, 2000, E_FAIL, 500},
      {"refused, then a stream covering it", 0, 1500, 500, kReplace, 2000, E_FAIL, 500},
      {"short at the end, then grows", 0, 900, 200, kGrow, 2000, S_OK, 100},
      {"short at the end, then a longer stream", 0, 900, 200, kReplace, 2000, S_OK, 100},
      {"short at the end, then Stat fails", 0, 900, 200, kStatFails, 0, S_OK, 100},
      {"at the end, then grows", 0, 1000, 50, kGrow, 2000, S_OK, 0},
      {"short in the middle, then shrinks to where it stopped", 7, 0, 100, kShrink, 7, E_FAIL, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedStream stream(1000);
    ScriptedStream replacement(static_cast<size_t>(c.changedSize));
    ComStreamSource source;
    source.SetStream(&stream);
    {
      AsyncIoEngine engine(&source, nullptr, 0);  // reads started at once (EngineTest)
      stream.SetMaxBytesPerRead(c.readLimit);
      // The read queued behind this one is held: once it is, this one is finished.
      stream.Hold(ScriptedStream::Call::kRead, c.position <= 1000 ? 2 : 1);
      std::vector<BYTE> buffer(static_cast<size_t>(c.length)), behind(10);
      ASSERT_EQ(S_OK, engine.QueueRequest(c.position, c.length, ReadAlignment::kAny, buffer.data(),
                                          Context(1), 1));
      ASSERT_EQ(S_OK,
                engine.QueueRequest(0, 10, ReadAlignment::kAny, behind.data(), Context(2), 2));
      stream.WaitForHeldRead();
      stream.ReleaseHeldRead();
      ULARGE_INTEGER size;
      size.QuadPart = c.changedSize;
      switch (c.change) {
        case kGrow:
        case kShrink:
          stream.SetSize(size);
          break;
        case kReplace:
          source.SetStream(&replacement);
          break;
        case kStatFails:
          stream.SetStatResult(STG_E_ACCESSDENIED);
          break;
      }
      IMediaSample* context = nullptr;
      DWORD_PTR user = 0;
      LONG actual = -1;
      EXPECT_EQ(c.result, engine.WaitForNext(INFINITE, &context, &user, &actual));
      EXPECT_EQ(1u, user);
      EXPECT_EQ(c.actual, actual);
      if (SUCCEEDED(c.result)) {
        EXPECT_TRUE(HoldsPattern(buffer.data(), c.position, actual));
      }
      EXPECT_NE(VFW_E_TIMEOUT, engine.WaitForNext(INFINITE, &context, &user, &actual));
      EXPECT_EQ(2u, user);
    }
  }
}

TEST_F(EngineTest, DiscontinuityCodeMarksTheSampleOnly) {
  stream.SetReadResult(0x00040000);
  BYTE buffer[64];
  RecordingSample sample;
  ASSERT_EQ(engine->QueueRequest(0, 64, ReadAlignment::kAny, buffer, &sample, 1), S_OK);
  EXPECT_EQ(Collect().result, S_OK);
  EXPECT_EQ(sample.discontinuityCalls, 1);
  EXPECT_TRUE(sample.discontinuity);

  LONG actual = 0;
  RecordingSample syncSample;
  EXPECT_EQ(engine->SyncReadAligned(kSize - 10, 64, buffer, &actual, &syncSample), S_FALSE)
      << "marked, then the count rule applies";
  EXPECT_EQ(actual, 10);
  EXPECT_TRUE(syncSample.discontinuity);

  EXPECT_EQ(engine->SyncRead(0, 64, buffer), S_OK) << "without a sample only a success code";
  EXPECT_EQ(sample.discontinuityCalls, 1);
}

TEST_F(EngineTest, WaitForNextArguments) {
  IMediaSample* context = Context(1);
  DWORD_PTR user = 5;
  LONG actual = 6;
  EXPECT_EQ(engine->WaitForNext(0, nullptr, &user, &actual), E_POINTER);
  EXPECT_EQ(engine->WaitForNext(0, &context, nullptr, &actual), E_POINTER);
  EXPECT_EQ(engine->WaitForNext(0, &context, &user, nullptr), E_POINTER);
  EXPECT_EQ(context, Context(1));
  EXPECT_EQ(engine->WaitForNext(0, &context, &user, &actual), VFW_E_TIMEOUT);
  EXPECT_EQ(context, nullptr);
  EXPECT_EQ(user, 5u);
  EXPECT_EQ(actual, 6);

  LONGLONG total = 0, available = 0;
  EXPECT_EQ(engine->Length(nullptr, &available), E_POINTER);
  EXPECT_EQ(engine->Length(&total, &available), S_OK);
  EXPECT_EQ(total, kSize);
  EXPECT_EQ(available, kSize);
  EXPECT_EQ(engine->Length(&total, nullptr), S_OK);
  stream.SetStatResult(STG_E_ACCESSDENIED);
  total = available = -1;
  EXPECT_EQ(engine->Length(&total, &available), STG_E_ACCESSDENIED) << "not a size of 0";
  EXPECT_EQ(total, -1);
  stream.SetStatResult(S_OK);
  LONG alignment = 0;
  EXPECT_EQ(engine->Alignment(nullptr), E_POINTER);
  EXPECT_EQ(engine->Alignment(&alignment), S_OK);
  EXPECT_EQ(alignment, 1);
  EXPECT_EQ(engine->SyncReadAligned(0, 1, reinterpret_cast<BYTE*>(&alignment), nullptr, nullptr),
            E_POINTER);
}

// A source over the scripted stream that asks for 512-byte alignment.
class SectorSource : public ComStreamSource {
 public:
  LONG Alignment() override { return 512; }
};

TEST(EngineAlignment, AlignedRequestsAreCheckedAgainstTheSource) {
  ScriptedStream stream(8192);
  SectorSource source;
  source.SetStream(&stream);
  AsyncIoEngine engine(&source);
  alignas(512) static BYTE buffer[2048];

  const struct {
    const char* name;
    LONGLONG position;
    LONG length;
    BYTE* buffer;
    bool aligned;
  } cases[] = {
      {"all aligned", 1024, 512, buffer, true},
      {"position", 1000, 512, buffer, false},
      {"length", 1024, 500, buffer, false},
      {"buffer", 1024, 512, buffer + 4, false},
      {"only the low 32 bits of a position count", (1LL << 32) + 512, 512, buffer, true},
      {"negative positions are tested by their low bits", -512, 512, buffer, true},
  };
  for (const auto& c : cases) {
    const HRESULT expected = c.aligned ? S_OK : VFW_E_BADALIGN;
    LONG actual = -1;
    const HRESULT sync = engine.SyncReadAligned(c.position, c.length, c.buffer, &actual, nullptr);
    if (c.aligned) {
      EXPECT_NE(sync, VFW_E_BADALIGN) << c.name;
    } else {
      EXPECT_EQ(sync, VFW_E_BADALIGN) << c.name;
      EXPECT_EQ(actual, -1) << "not written: " << c.name;
    }
    EXPECT_EQ(
        engine.QueueRequest(c.position, c.length, ReadAlignment::kAligned, c.buffer, nullptr, 1),
        expected)
        << c.name;
    // Unchecked, the same request is queued.
    EXPECT_EQ(engine.QueueRequest(c.position, c.length, ReadAlignment::kAny, c.buffer, nullptr, 2),
              S_OK)
        << c.name;
  }
  EXPECT_TRUE(engine.IsAligned(1024));
  EXPECT_FALSE(engine.IsAligned(100));
  EXPECT_FALSE(engine.IsAligned(-1));
  // SyncRead takes the unchecked path for a misaligned request instead of refusing it.
  BYTE check[128];  // queued requests may still be reading into `buffer`
  EXPECT_EQ(engine.SyncRead(3, 100, check + 1), S_OK);
  EXPECT_TRUE(HoldsPattern(check + 1, 3, 100));
}  // uncollected requests are freed by the destructor

// A flush hands back every queued request unperformed, in order, with its own context
// and user word; it returns only once the request being performed is in `done`, and that
// request comes back with its real status.
TEST_F(EngineTest, FlushHandsBackQueuedRequestsAndWaitsForTheOneInProgress) {
  std::vector<BYTE> buffers[4];
  for (auto& b : buffers) b.resize(100);
  stream.HoldReads();
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(engine->QueueRequest(i * 100, 100, ReadAlignment::kAny, buffers[i].data(), Context(i),
                                   10 + i),
              S_OK);
  }
  stream.WaitForHeldRead();  // request 0 is in progress, 1 to 3 are queued

  std::atomic<bool> flushReturned{false};
  std::thread flusher([&] {
    EXPECT_EQ(engine->BeginFlush(), S_OK);
    flushReturned = true;
  });
  for (int i = 1; i < 4; ++i) {
    Collected got = Collect();
    EXPECT_EQ(got.result, VFW_E_TIMEOUT);
    EXPECT_EQ(got.context, Context(i));
    EXPECT_EQ(got.user, static_cast<DWORD_PTR>(10 + i));
    EXPECT_EQ(got.actual, 100);
  }
  EXPECT_FALSE(flushReturned.load()) << "BeginFlush returned while a read was in progress";
  stream.ReleaseHeldRead();
  flusher.join();

  Collected got = Collect(0);
  EXPECT_EQ(got.result, S_OK) << "the request in progress was performed";
  EXPECT_EQ(got.context, Context(0));
  EXPECT_EQ(got.user, 10u);
  EXPECT_TRUE(HoldsPattern(buffers[0].data(), 0, 100));
  EXPECT_EQ(stream.ReadCalls(), 1) << "flushed requests were never read";

  // Flushing: nothing left, so collectors are answered at once; new requests are refused.
  got = Collect(INFINITE);
  EXPECT_EQ(got.result, VFW_E_WRONG_STATE);
  EXPECT_EQ(got.context, nullptr);
  EXPECT_EQ(engine->QueueRequest(0, 10, ReadAlignment::kAny, buffers[0].data(), nullptr, 0),
            VFW_E_WRONG_STATE);
  BYTE byte;
  EXPECT_EQ(engine->SyncRead(0, 1, &byte), S_OK) << "synchronous reads are not refused";

  // After EndFlush with nothing left, collectors wait again; queueing works again.
  EXPECT_EQ(engine->EndFlush(), S_OK);
  EXPECT_EQ(Collect(0).result, VFW_E_TIMEOUT);
  ASSERT_EQ(engine->QueueRequest(200, 100, ReadAlignment::kAny, buffers[1].data(), Context(5), 15),
            S_OK);
  got = Collect();
  EXPECT_EQ(got.result, S_OK);
  EXPECT_EQ(got.user, 15u);
  EXPECT_TRUE(HoldsPattern(buffers[1].data(), 200, 100));
}

// Two flushes waiting at once for the same read in progress: the worker wakes both, so
// both return.
TEST_F(EngineTest, TwoFlushesWaitingAtOnceBothReturn) {
  BYTE buffer[100];
  stream.HoldReads();
  ASSERT_EQ(engine->QueueRequest(0, 100, ReadAlignment::kAny, buffer, Context(0), 0), S_OK);
  stream.WaitForHeldRead();
  WatchedThread first([&] { EXPECT_EQ(engine->BeginFlush(), S_OK); });
  WatchedThread second([&] { EXPECT_EQ(engine->BeginFlush(), S_OK); });
  // Both asleep at once: neither can be asleep on the list lock then (neither holds it
  // while it sleeps), so both wait for the read.
  EXPECT_TRUE(first.WaitUntilBlocked());
  EXPECT_TRUE(second.WaitUntilBlocked());
  EXPECT_TRUE(first.WaitUntilBlocked());
  stream.ReleaseHeldRead();
  first.Join();
  second.Join();
  EXPECT_EQ(Collect(0).result, S_OK);
  EXPECT_EQ(Collect(0).result, VFW_E_WRONG_STATE);
  EXPECT_EQ(engine->EndFlush(), S_OK);
}

// Two collectors wait; one finished read wakes both, and the one that finds it taken by
// the other waits again (with its whole time-out, here INFINITE) instead of returning
// empty-handed; the next read is its. Whether the loser is woken at all is up to the
// scheduler, so the scene is played a number of times.
TEST_F(EngineTest, CollectorWhoseWakeUpWasTakenWaitsAgain) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    BYTE buffers[2][10];
    std::atomic<DWORD_PTR> users[2] = {{0}, {0}};
    auto collector = [&](int index) {
      IMediaSample* context = nullptr;
      DWORD_PTR user = 0;
      LONG actual = 0;
      EXPECT_EQ(engine->WaitForNext(INFINITE, &context, &user, &actual), S_OK);
      users[index] = user;
    };
    WatchedThread a([&] { collector(0); });
    WatchedThread b([&] { collector(1); });
    EXPECT_TRUE(a.WaitUntilBlocked());
    EXPECT_TRUE(b.WaitUntilBlocked());
    ASSERT_EQ(engine->QueueRequest(0, 10, ReadAlignment::kAny, buffers[0], Context(1), 1), S_OK);
    while (users[0].load() == 0 && users[1].load() == 0) std::this_thread::yield();
    WatchedThread& loser = users[0].load() != 0 ? b : a;
    const bool waitsAgain = loser.WaitUntilBlocked();
    EXPECT_TRUE(waitsAgain) << "gave up after another collector took its wake-up";
    ASSERT_EQ(engine->QueueRequest(10, 10, ReadAlignment::kAny, buffers[1], Context(2), 2), S_OK);
    a.Join();
    b.Join();
    if (!waitsAgain) {
      IMediaSample* context = nullptr;
      DWORD_PTR user = 0;
      LONG actual = 0;
      engine->WaitForNext(INFINITE, &context, &user, &actual);  // the loser's read
      return;
    }
    EXPECT_EQ(users[0] + users[1], 3u) << "each collected one of the two reads";
  }
}

TEST_F(EngineTest, FlushWithNothingInProgressReturnsAtOnce) {
  EXPECT_EQ(engine->BeginFlush(), S_OK);  // no worker yet
  EXPECT_EQ(Collect(INFINITE).result, VFW_E_WRONG_STATE);
  EXPECT_EQ(engine->EndFlush(), S_OK);
  EXPECT_EQ(Collect(0).result, VFW_E_TIMEOUT);
}

TEST_F(EngineTest, EndFlushWithUncollectedRequestsLeavesThemReady) {
  BYTE buffers[2][50];
  stream.HoldReads();
  ASSERT_EQ(engine->QueueRequest(0, 50, ReadAlignment::kAny, buffers[0], Context(0), 1), S_OK);
  ASSERT_EQ(engine->QueueRequest(50, 50, ReadAlignment::kAny, buffers[1], Context(1), 2), S_OK);
  stream.WaitForHeldRead();
  std::thread flusher([&] { engine->BeginFlush(); });
  // The flushed request reaches `done` before the flush waits for the held read.
  Collected flushed = Collect();
  EXPECT_EQ(flushed.result, VFW_E_TIMEOUT);
  EXPECT_EQ(flushed.user, 2u);
  stream.ReleaseHeldRead();
  flusher.join();
  engine->EndFlush();

  Collected got = Collect(0);  // ready at once
  EXPECT_EQ(got.result, S_OK);
  EXPECT_EQ(got.user, 1u);
  EXPECT_EQ(Collect(0).result, VFW_E_TIMEOUT);
}

// Destroying the engine with a read in progress, queued requests and finished requests
// nobody collected: the destructor waits for the read, ends the worker and frees every
// request (the leak checker of the sanitizer builds would report one left behind); the
// queued requests are dropped, not read.
TEST_F(EngineTest, DestructionFreesQueuedInProgressAndUncollectedRequests) {
  static BYTE buffers[6][32];
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(engine->QueueRequest(i * 32, 32, ReadAlignment::kAny, buffers[i], Context(i), i),
              S_OK);
  }
  // Wait until both are finished, then leave them uncollected.
  while (stream.ReadCalls() < 2) std::this_thread::yield();
  stream.HoldReads();
  for (int i = 2; i < 6; ++i) {
    ASSERT_EQ(engine->QueueRequest(i * 32, 32, ReadAlignment::kAny, buffers[i], Context(i), i),
              S_OK);
  }
  stream.WaitForHeldRead();
  WatchedThread destroyer([&] { engine.reset(); });
  EXPECT_TRUE(destroyer.WaitUntilBlocked()) << "destroyed while a read was in progress";
  stream.ReleaseHeldRead();
  destroyer.Join();
  EXPECT_EQ(stream.ReadCalls(), 3) << "the queued requests were handed back unperformed";
}

// Request records are recycled: once as many requests as are kept in flight have been
// queued, queueing allocates nothing more.
TEST_F(EngineTest, SteadyQueueingAllocatesNothing) {
  BYTE buffers[4][64];
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(engine->QueueRequest(i * 64, 64, ReadAlignment::kAny, buffers[i], nullptr, i), S_OK);
  }
  allocation_hooks::Reset();
  for (int i = 0; i < 100; ++i) {
    Collected got = Collect();
    ASSERT_EQ(got.result, S_OK);
    ASSERT_EQ(
        engine->QueueRequest(0, 64, ReadAlignment::kAny, buffers[got.user], nullptr, got.user),
        S_OK);
  }
  EXPECT_EQ(allocation_hooks::Count(), 0);
  engine.reset();  // requests still in flight read into this frame's buffers
}

// A source over the scripted stream that records which thread read where, and whose Lock
// does not lock: it only notes when two threads are between Lock and Unlock at once.
class WatchingSource : public ByteSource {
 public:
  explicit WatchingSource(IStream* stream) { inner.SetStream(stream); }

  HRESULT SetPointer(LONGLONG position) override { return inner.SetPointer(position); }
  HRESULT Read(BYTE* buffer, LONG length, ReadAlignment alignment, LONG* bytesRead) override {
    {
      std::lock_guard<std::mutex> guard(mutex);
      readThreads.push_back(GetCurrentThreadId());
    }
    return inner.Read(buffer, length, alignment, bytesRead);
  }
  HRESULT Size(LONGLONG* total, LONGLONG* available) override {
    return inner.Size(total, available);
  }
  LONG Alignment() override { return 1; }
  void Lock() ACQUIRE() NO_THREAD_SAFETY_ANALYSIS override {
    if (inside.fetch_add(1) > 0) overlapped = true;
  }
  void Unlock() RELEASE() NO_THREAD_SAFETY_ANALYSIS override { inside.fetch_sub(1); }

  std::vector<DWORD> ReadThreads() {
    std::lock_guard<std::mutex> guard(mutex);
    return readThreads;
  }

  std::atomic<bool> overlapped{false};

 private:
  ComStreamSource inner;
  std::atomic<int> inside{0};
  std::mutex mutex;
  std::vector<DWORD> readThreads;
};

// Queued reads call the stream on the worker only, one at a time and in queue order, even
// with a collector asleep in WaitForNext while they are queued and the host's own thread
// queueing, reading synchronously and collecting; synchronous reads stay on their caller.
TEST(EngineWorker, QueuedReadsCallTheStreamOnTheWorkerOnly) {
  ScriptedStream stream(static_cast<size_t>(kSize));
  WatchingSource source(&stream);
  AsyncIoEngine engine(&source);
  const int kReads = 24;
  BYTE buffers[kReads][16];
  std::atomic<DWORD> collectorThread{0};
  std::vector<DWORD_PTR> order;
  WatchedThread collector([&] {
    collectorThread = GetCurrentThreadId();
    for (int i = 0; i < kReads / 2; ++i) {
      IMediaSample* context = nullptr;
      DWORD_PTR user = 0;
      LONG actual = 0;
      EXPECT_EQ(engine.WaitForNext(INFINITE, &context, &user, &actual), S_OK);
      order.push_back(user);
    }
  });
  EXPECT_TRUE(collector.WaitUntilBlocked());
  stream.HoldReads();  // the first read waits, with the rest queued behind it
  for (int i = 0; i < kReads; ++i) {
    ASSERT_EQ(engine.QueueRequest(i * 16, 16, ReadAlignment::kAny, buffers[i], nullptr, i), S_OK);
  }
  stream.WaitForHeldRead();
  stream.ReleaseHeldRead();
  collector.Join();
  BYTE syncBuffer[16];
  EXPECT_EQ(engine.SyncRead(0, 16, syncBuffer), S_OK);
  for (int i = kReads / 2; i < kReads; ++i) {
    IMediaSample* context = nullptr;
    DWORD_PTR user = 0;
    LONG actual = 0;
    ASSERT_EQ(engine.WaitForNext(INFINITE, &context, &user, &actual), S_OK);
    order.push_back(user);
  }
  for (int i = 0; i < kReads; ++i) {
    EXPECT_EQ(order[i], static_cast<DWORD_PTR>(i)) << "handed back in queue order";
    EXPECT_TRUE(HoldsPattern(buffers[i], i * 16, 16)) << i;
  }
  const std::vector<DWORD> threads = source.ReadThreads();
  ASSERT_EQ(threads.size(), static_cast<size_t>(kReads) + 1);
  const DWORD worker = threads[0];
  EXPECT_NE(worker, GetCurrentThreadId());
  EXPECT_NE(worker, collectorThread.load());
  size_t onWorker = 0;
  for (DWORD thread : threads) onWorker += thread == worker ? 1 : 0;
  EXPECT_EQ(onWorker, static_cast<size_t>(kReads)) << "every queued read on the one worker";
  EXPECT_EQ(threads.back(), GetCurrentThreadId()) << "the synchronous read on its caller";
  std::vector<ScriptedStream::ReadCall> reads = stream.Reads();
  for (int i = 0; i < kReads; ++i) EXPECT_EQ(reads[i].position, i * 16) << "in queue order";
  EXPECT_FALSE(source.overlapped.load());
}

// After a few reads queued and collected, a read blocked inside the stream on the worker:
// a short WaitForNext returns VFW_E_TIMEOUT (it neither reads nor waits for the read), and
// the read is handed back later with its bytes.
TEST_F(EngineTest, ShortWaitWhileTheWorkersReadIsBlockedTimesOut) {
  BYTE before[3][16];
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(engine->QueueRequest(i * 16, 16, ReadAlignment::kAny, before[i], Context(i), i),
              S_OK);
    EXPECT_EQ(Collect().result, S_OK);
  }
  stream.HoldReads();
  BYTE buffer[50];
  ASSERT_EQ(engine->QueueRequest(100, 50, ReadAlignment::kAny, buffer, Context(7), 7), S_OK);
  stream.WaitForHeldRead();
  Collected got = Collect(20);
  EXPECT_EQ(got.result, VFW_E_TIMEOUT);
  EXPECT_EQ(got.context, nullptr);
  EXPECT_EQ(got.user, 0xDEADu) << "nothing handed back";
  EXPECT_EQ(got.actual, -7);
  EXPECT_EQ(stream.ReadCalls(), 4) << "the collector did not read";
  stream.ReleaseHeldRead();
  got = Collect();
  EXPECT_EQ(got.result, S_OK);
  EXPECT_EQ(got.context, Context(7));
  EXPECT_EQ(got.user, 7u);
  EXPECT_EQ(got.actual, 50);
  EXPECT_TRUE(HoldsPattern(buffer, 100, 50));
}

// A stream that logs, in order, the start and end of every Read with its position; the
// test logs its own steps in the same log.
class LoggingStream : public ScriptedStream {
 public:
  explicit LoggingStream(size_t size) : ScriptedStream(size) {}
  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG count, ULONG* read) override {
    const LONGLONG at = static_cast<LONGLONG>(CurrentPosition());
    Log('R', at);
    const HRESULT result = ScriptedStream::Read(buffer, count, read);
    Log('r', at);
    return result;
  }
  void Log(char what, LONGLONG value) {
    std::lock_guard<std::mutex> guard(logMutex);
    log.push_back({what, value});
    logChanged.notify_all();
  }
  // Waits until the log holds the entry.
  void WaitFor(char what, LONGLONG value) {
    std::unique_lock<std::mutex> guard(logMutex);
    logChanged.wait(guard, [&] {
      for (const Entry& entry : log) {
        if (entry.what == what && entry.value == value) return true;
      }
      return false;
    });
  }
  struct Entry {
    char what;
    LONGLONG value;
  };
  std::vector<Entry> Log() {
    std::lock_guard<std::mutex> guard(logMutex);
    return log;
  }

 private:
  std::mutex logMutex;
  std::condition_variable logChanged;
  std::vector<Entry> log;
};

// The worker reads ahead while the host works: with four requests in flight, the host
// queues, then works on each block it collects (here: waits until the reads it queued
// have ended, which only the worker can bring about, since nobody is in WaitForNext), and
// every collection finds its request already read. The log shows each read made while no
// collector was in WaitForNext ('W' to 'w'), between its queueing ('Q') and its
// collection ('C').
TEST(EngineWorker, ReadsAheadWhileTheHostWorks) {
  LoggingStream stream(static_cast<size_t>(kSize));
  ComStreamSource source;
  source.SetStream(&stream);
  // A stream taken for slow: a request queued while the worker sleeps starts at once.
  AsyncIoEngine engine(&source, nullptr, 0);
  const int kInFlight = 4, kBlocks = 12;
  BYTE buffers[kInFlight][16];
  LONGLONG next = 0;
  auto queue = [&](DWORD_PTR slot) {
    stream.Log('Q', next);
    EXPECT_EQ(engine.QueueRequest(next, 16, ReadAlignment::kAny, buffers[slot], nullptr, slot),
              S_OK);
    next += 16;
  };
  for (DWORD_PTR slot = 0; slot < kInFlight; ++slot) queue(slot);
  for (LONGLONG block = 0; block < kBlocks; ++block) {
    // Working: until everything queued so far has been read.
    stream.WaitFor('r', next - 16);
    stream.Log('W', block * 16);
    IMediaSample* context = nullptr;
    DWORD_PTR slot = 0;
    LONG actual = 0;
    // The read has ended; its request reaches `done` a moment later.
    EXPECT_EQ(engine.WaitForNext(INFINITE, &context, &slot, &actual), S_OK);
    stream.Log('w', block * 16);
    stream.Log('C', block * 16);
    EXPECT_TRUE(HoldsPattern(buffers[slot], block * 16, 16));
    if (next < kBlocks * 16) queue(slot);
  }
  bool collecting = false;
  std::vector<LONGLONG> queued, read;
  for (const LoggingStream::Entry& entry : stream.Log()) {
    switch (entry.what) {
      case 'W':
        collecting = true;
        break;
      case 'w':
        collecting = false;
        break;
      case 'Q':
        queued.push_back(entry.value);
        break;
      case 'R':
        EXPECT_FALSE(collecting) << "read " << entry.value << " while the host collected";
        EXPECT_EQ(std::count(queued.begin(), queued.end(), entry.value), 1) << entry.value;
        break;
      case 'r':
        read.push_back(entry.value);
        break;
      case 'C':
        EXPECT_EQ(std::count(read.begin(), read.end(), entry.value), 1)
            << "collected " << entry.value << " before it was read";
        break;
    }
  }
  EXPECT_EQ(read.size(), static_cast<size_t>(kBlocks));
}

// Over a stream taken for fast, a request queued while the host still holds finished
// requests leaves the worker asleep; a host that collects those and then waits, or polls
// with no time-out, still gets it: the collection that leaves the collectors with fewer
// finished requests than are queued wakes the worker.
TEST(EngineWorker, OverAFastStreamCollectingWakesTheWorkerWhenFinishedRequestsRunShort) {
  ScriptedStream stream(static_cast<size_t>(kSize));
  ComStreamSource source;
  source.SetStream(&stream);
  AsyncIoEngine engine(&source, nullptr, 0x7FFFFFFF);
  BYTE buffers[6][16];
  for (DWORD timeoutMs : {DWORD(0), DWORD(INFINITE)}) {
    SCOPED_TRACE(timeoutMs);
    const LONG readsBefore = stream.ReadCalls();
    for (int i = 0; i < 4; ++i) {
      ASSERT_EQ(engine.QueueRequest(i * 16, 16, ReadAlignment::kAny, buffers[i], nullptr, i), S_OK);
    }
    // Performed without anyone collecting: the collectors held nothing finished.
    while (stream.ReadCalls() - readsBefore < 4) std::this_thread::yield();
    for (int i = 4; i < 6; ++i) {
      ASSERT_EQ(engine.QueueRequest(i * 16, 16, ReadAlignment::kAny, buffers[i], nullptr, i), S_OK);
    }
    for (DWORD_PTR i = 0; i < 6; ++i) {
      IMediaSample* context = nullptr;
      DWORD_PTR user = 99;
      LONG actual = 0;
      HRESULT result;
      while ((result = engine.WaitForNext(timeoutMs, &context, &user, &actual)) == VFW_E_TIMEOUT) {
        std::this_thread::yield();
      }
      EXPECT_EQ(result, S_OK);
      EXPECT_EQ(user, i);
      EXPECT_TRUE(HoldsPattern(buffers[i], static_cast<LONGLONG>(i) * 16, 16));
    }
  }
}

// A flush reached from inside the stream's Read on the worker does not wait for that read:
// it hands back the queued requests and returns, and the read then finishes and is handed
// back performed; a collector meanwhile waits for that read instead of being told that the
// flush left nothing.
TEST_F(EngineTest, FlushFromInsideTheReadDoesNotWaitForItself) {
  std::atomic<DWORD> flushThread{0};
  std::atomic<bool> flushed{false}, readMayEnd{false};
  stream.DoInsideNextCall(ScriptedStream::Call::kRead, [&] {
    flushThread = GetCurrentThreadId();
    EXPECT_EQ(engine->BeginFlush(), S_OK);
    flushed = true;
    while (!readMayEnd.load()) std::this_thread::yield();
  });
  BYTE buffers[2][16];
  stream.HoldReads();
  ASSERT_EQ(engine->QueueRequest(0, 16, ReadAlignment::kAny, buffers[0], nullptr, 0), S_OK);
  stream.WaitForHeldRead();  // the worker reads
  ASSERT_EQ(engine->QueueRequest(16, 16, ReadAlignment::kAny, buffers[1], nullptr, 1), S_OK);
  stream.ReleaseHeldRead();
  const Collected handedBack = Collect();
  EXPECT_EQ(handedBack.result, VFW_E_TIMEOUT);
  EXPECT_EQ(handedBack.user, 1u);
  while (!flushed.load()) std::this_thread::yield();
  Collected performed;
  WatchedThread collector([&] { performed = Collect(); });
  EXPECT_TRUE(collector.WaitUntilBlocked()) << "answered before the read was handed back";
  readMayEnd = true;
  collector.Join();
  EXPECT_EQ(performed.result, S_OK);
  EXPECT_EQ(performed.user, 0u);
  EXPECT_TRUE(HoldsPattern(buffers[0], 0, 16));
  EXPECT_EQ(stream.ReadCalls(), 1);
  EXPECT_NE(flushThread.load(), GetCurrentThreadId());
  EXPECT_EQ(Collect().result, VFW_E_WRONG_STATE);
  EXPECT_EQ(engine->EndFlush(), S_OK);
}

// Several threads queue reads of random ranges, several collect them, while another
// thread flushes and un-flushes at random moments. Every queued request comes back
// exactly once, either with the right bytes or unperformed with VFW_E_TIMEOUT.
TEST(EngineConcurrency, QueueCollectAndFlushFromManyThreads) {
  const int kQueuers = 3, kPerQueuer = 400, kCollectors = 2;
  const LONG kDataSize = 64 * 1024;
  ScriptedStream stream(kDataSize);
  ComStreamSource source;
  source.SetStream(&stream);
  AsyncIoEngine engine(&source);

  struct Slot {
    LONGLONG position = 0;
    LONG length = 0;
    std::vector<BYTE> buffer;
    std::atomic<int> returns{0};
    std::atomic<bool> queued{false};
  };
  std::vector<Slot> slots(kQueuers * kPerQueuer);
  std::atomic<int> flushRound{0};
  std::atomic<bool> flusherDone{false};
  std::atomic<int> attempts{0}, queuedCount{0}, collectedCount{0}, queuersDone{0}, wrong{0};

  auto queuer = [&](int index) {
    uint32_t rngState = 12345u + index;
    auto next = [&rngState] { return rngState = rngState * 1103515245u + 12345u, rngState >> 8; };
    for (int i = 0; i < kPerQueuer; ++i) {
      const int id = index * kPerQueuer + i;
      Slot& slot = slots[id];
      slot.position = next() % (kDataSize + 64);  // some start past the end
      slot.length = static_cast<LONG>(1 + next() % 8192);
      slot.buffer.assign(slot.length, 0);
      const int round = flushRound.load();
      const HRESULT queued = engine.QueueRequest(slot.position, slot.length, ReadAlignment::kAny,
                                                 slot.buffer.data(), Context(id), id);
      if (queued == S_OK) {
        slot.queued = true;
        ++queuedCount;
      } else if (queued == VFW_E_WRONG_STATE) {
        // Refused by a flush: let that flush end before going on.
        while (flushRound.load() == round && !flusherDone.load()) std::this_thread::yield();
      } else {
        ++wrong;
      }
      ++attempts;
      if (next() % 8 == 0) std::this_thread::yield();
    }
    ++queuersDone;
  };
  auto collector = [&] {
    for (;;) {
      IMediaSample* context = nullptr;
      const DWORD_PTR none = ~DWORD_PTR(0);
      DWORD_PTR user = none;
      LONG actual = 0;
      const HRESULT result = engine.WaitForNext(1, &context, &user, &actual);
      if (user == none) {  // nothing handed back
        if (result != VFW_E_TIMEOUT && result != VFW_E_WRONG_STATE) ++wrong;
        if (queuersDone.load() == kQueuers && collectedCount.load() == queuedCount.load()) return;
        std::this_thread::yield();
        continue;
      }
      Slot& slot = slots[user];
      if (context != Context(static_cast<int>(user))) ++wrong;
      ++slot.returns;
      ++collectedCount;
      const LONGLONG left = slot.position < kDataSize ? kDataSize - slot.position : 0;
      const LONG expected = static_cast<LONG>(left < slot.length ? left : slot.length);
      if (result == VFW_E_TIMEOUT) {  // flushed unperformed
        if (actual != slot.length) ++wrong;
      } else if (slot.position > kDataSize) {
        if (result != E_FAIL) ++wrong;
      } else if (result != S_OK || actual != expected ||
                 !HoldsPattern(slot.buffer.data(), slot.position, actual)) {
        ++wrong;
      }
    }
  };
  // Flushes at random moments spread over the queueing: each flush waits until the
  // queuers have made a random number of further attempts. A flush that finds requests
  // still queued hands them back unperformed.
  auto flusher = [&] {
    uint32_t rngState = 777u;
    int target = 0;
    while (queuersDone.load() < kQueuers) {
      rngState = rngState * 1103515245u + 12345u;
      target += 1 + static_cast<int>((rngState >> 8) % 40);
      // Holding the stream's next read (every other time or so) lets requests pile up in
      // the queue meanwhile.
      if ((rngState >> 20) & 1) stream.HoldReads();
      while (attempts.load() < target && queuersDone.load() < kQueuers) {
        std::this_thread::yield();
      }
      stream.ReleaseHeldRead();
      engine.BeginFlush();
      for (uint32_t spin = (rngState >> 16) % 8; spin > 0; --spin) std::this_thread::yield();
      engine.EndFlush();
      ++flushRound;
    }
    flusherDone = true;
  };

  std::vector<std::thread> threads;
  threads.emplace_back(flusher);
  for (int i = 0; i < kCollectors; ++i) threads.emplace_back(collector);
  for (int i = 0; i < kQueuers; ++i) threads.emplace_back(queuer, i);
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(collectedCount.load(), queuedCount.load());
  for (const Slot& slot : slots) {
    ASSERT_EQ(slot.returns.load(), slot.queued.load() ? 1 : 0);
  }
}

}  // namespace

}  // namespace streampull
