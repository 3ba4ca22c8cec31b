// Events, semaphores, waits, threads and critical sections behave as on Windows.
#include <gtest/gtest.h>
#include <platform_test_controls.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "test_thread.h"

namespace {

bool IsSignalled(HANDLE handle) { return WaitForSingleObject(handle, 0) == WAIT_OBJECT_0; }

// Returns once `count` threads are asleep in a wait on `object` (and not released).
void AwaitAsleep(HANDLE object, LONG count) {
  while (PlatformWaitersAsleep(object) != count) std::this_thread::yield();
}

struct EventCase {
  const char* name;
  BOOL manualReset;
  int releasedBySingleSet;  // of two waiting threads
  bool signalledAfterwards;
};

class EventRelease : public ::testing::TestWithParam<EventCase> {};

// One SetEvent with two waiting threads: an automatic-reset event releases exactly one
// and is reset by that wait; a manual-reset event releases both and stays signalled.
TEST_P(EventRelease, OneSetReleasesTheExpectedWaiters) {
  const EventCase& c = GetParam();
  const int kWaiters = 2;
  HANDLE event = CreateEventA(nullptr, c.manualReset, FALSE, nullptr);
  HANDLE started = CreateSemaphoreA(nullptr, 0, 100, nullptr);
  HANDLE released = CreateSemaphoreA(nullptr, 0, 100, nullptr);
  ASSERT_TRUE(event && started && released);
  {
    std::vector<std::unique_ptr<TestThread>> threads;
    for (int i = 0; i < kWaiters; ++i) {
      threads.emplace_back(new TestThread([&] {
        ReleaseSemaphore(started, 1, nullptr);
        EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
        ReleaseSemaphore(released, 1, nullptr);
      }));
    }
    for (int i = 0; i < kWaiters; ++i)
      ASSERT_EQ(WaitForSingleObject(started, INFINITE), WAIT_OBJECT_0);
    ASSERT_TRUE(SetEvent(event));
    for (int i = 0; i < c.releasedBySingleSet; ++i) {
      EXPECT_EQ(WaitForSingleObject(released, INFINITE), WAIT_OBJECT_0);
    }
    EXPECT_EQ(WaitForSingleObject(released, kNotYet), WAIT_TIMEOUT);
    EXPECT_EQ(IsSignalled(event), c.signalledAfterwards);
    for (int i = c.releasedBySingleSet; i < kWaiters; ++i) {  // let the rest go
      SetEvent(event);
      WaitForSingleObject(released, INFINITE);
    }
  }
  CloseHandle(released);
  CloseHandle(started);
  CloseHandle(event);
}

INSTANTIATE_TEST_SUITE_P(Events, EventRelease,
                         ::testing::Values(EventCase{"AutoReset", FALSE, 1, false},
                                           EventCase{"ManualReset", TRUE, 2, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct PulseCase {
  const char* name;
  BOOL manualReset;
  bool waitMultiple;  // each thread waits for {another event, the event}
  LONG released;      // of three threads asleep on the event
};

class SetThenReset : public ::testing::TestWithParam<PulseCase> {};

// SetEvent releases the threads asleep on the event at that moment even when ResetEvent
// follows at once: every one of a manual-reset event, exactly one of an automatic-reset
// event; each wait reports the event's own index. The case is repeated because a
// waiter that is merely woken up to look at the state loses to the ResetEvent only now
// and then.
TEST_P(SetThenReset, ReleasesTheThreadsAsleep) {
  const PulseCase& c = GetParam();
  const int kRounds = 1000;
  const LONG kWaiters = 3;
  HANDLE event = CreateEventA(nullptr, c.manualReset, FALSE, nullptr);
  HANDLE other = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ASSERT_TRUE(event && other);
  const DWORD expected = c.waitMultiple ? WAIT_OBJECT_0 + 1 : WAIT_OBJECT_0;
  for (int round = 0; round < kRounds && !HasFailure(); ++round) {
    DWORD results[kWaiters];
    std::atomic<LONG> returned{0};
    // Every waiter is asleep again or out of its wait: nothing is on its way.
    auto settled = [&] { return PlatformWaitersAsleep(event) + returned.load() == kWaiters; };
    {
      std::vector<std::unique_ptr<TestThread>> threads;
      for (LONG i = 0; i < kWaiters; ++i) {
        threads.emplace_back(new TestThread([&, i] {
          HANDLE pair[2] = {other, event};
          results[i] = c.waitMultiple ? WaitForMultipleObjects(2, pair, FALSE, INFINITE)
                                      : WaitForSingleObject(event, INFINITE);
          ++returned;
        }));
      }
      AwaitAsleep(event, kWaiters);
      EXPECT_TRUE(SetEvent(event));
      EXPECT_TRUE(ResetEvent(event));
      while (!settled()) std::this_thread::yield();
      EXPECT_EQ(returned.load(), c.released) << "round " << round;
      EXPECT_FALSE(IsSignalled(event));
      while (returned.load() < kWaiters) {  // let the rest go, one set at a time
        const LONG before = returned.load();
        SetEvent(event);
        while (returned.load() == before) std::this_thread::yield();
      }
      ResetEvent(event);
    }
    for (DWORD result : results) EXPECT_EQ(result, expected);
    EXPECT_FALSE(IsSignalled(other));
  }
  for (HANDLE h : {event, other}) CloseHandle(h);
}

INSTANTIATE_TEST_SUITE_P(Events, SetThenReset,
                         ::testing::Values(PulseCase{"ManualResetSingle", TRUE, false, 3},
                                           PulseCase{"ManualResetMultiple", TRUE, true, 3},
                                           PulseCase{"AutoResetSingle", FALSE, false, 1},
                                           PulseCase{"AutoResetMultiple", FALSE, true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Event, SetResetAndInitialState) {
  HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_TRUE(IsSignalled(event));
  EXPECT_TRUE(IsSignalled(event));  // manual reset: a wait does not reset it
  EXPECT_TRUE(ResetEvent(event));
  EXPECT_FALSE(IsSignalled(event));
  EXPECT_TRUE(SetEvent(event));
  EXPECT_TRUE(SetEvent(event));  // setting a signalled event changes nothing
  EXPECT_TRUE(IsSignalled(event));
  CloseHandle(event);

  HANDLE automatic = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  EXPECT_TRUE(IsSignalled(automatic));
  EXPECT_FALSE(IsSignalled(automatic));  // the first wait took it
  SetEvent(automatic);
  SetEvent(automatic);  // two sets before a wait count once
  EXPECT_TRUE(IsSignalled(automatic));
  EXPECT_FALSE(IsSignalled(automatic));
  CloseHandle(automatic);
}

struct MultiCase {
  const char* name;
  BOOL manual0, set0, manual1, set1;
  DWORD expected;
  bool signalled0After, signalled1After;
};

class WaitMultiple : public ::testing::TestWithParam<MultiCase> {};

// Wait-any reports the lowest signalled index and consumes only the event it reports.
TEST_P(WaitMultiple, ReportsLowestIndexAndConsumesOnlyThatEvent) {
  const MultiCase& c = GetParam();
  HANDLE events[2] = {CreateEventA(nullptr, c.manual0, c.set0, nullptr),
                      CreateEventA(nullptr, c.manual1, c.set1, nullptr)};
  EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, 0), c.expected);
  EXPECT_EQ(IsSignalled(events[0]), c.signalled0After);
  EXPECT_EQ(IsSignalled(events[1]), c.signalled1After);
  CloseHandle(events[0]);
  CloseHandle(events[1]);
}

INSTANTIATE_TEST_SUITE_P(
    Events, WaitMultiple,
    ::testing::Values(
        MultiCase{"BothAuto", FALSE, TRUE, FALSE, TRUE, WAIT_OBJECT_0, false, true},
        MultiCase{"OnlySecondAuto", FALSE, FALSE, FALSE, TRUE, WAIT_OBJECT_0 + 1, false, false},
        MultiCase{"ManualThenAuto", TRUE, TRUE, FALSE, TRUE, WAIT_OBJECT_0, true, true},
        MultiCase{"AutoThenManual", FALSE, FALSE, TRUE, TRUE, WAIT_OBJECT_0 + 1, false, true},
        MultiCase{"NoneSignalled", FALSE, FALSE, FALSE, FALSE, WAIT_TIMEOUT, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A blocked wait-any is released by a later SetEvent on any of its objects, and the
// other object is left alone.
TEST(WaitMultipleBlocking, ReleasedBySecondObject) {
  HANDLE events[2] = {CreateEventA(nullptr, FALSE, FALSE, nullptr),
                      CreateEventA(nullptr, FALSE, FALSE, nullptr)};
  HANDLE started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD result = WAIT_FAILED;
  {
    TestThread waiter([&] {
      SetEvent(started);
      result = WaitForMultipleObjects(2, events, FALSE, INFINITE);
    });
    WaitForSingleObject(started, INFINITE);
    EXPECT_EQ(WaitForSingleObject(waiter.Handle(), kNotYet), WAIT_TIMEOUT);
    SetEvent(events[1]);
  }
  EXPECT_EQ(result, WAIT_OBJECT_0 + 1);
  EXPECT_FALSE(IsSignalled(events[1]));
  SetEvent(events[0]);
  EXPECT_TRUE(IsSignalled(events[0]));
  for (HANDLE h : {events[0], events[1], started}) CloseHandle(h);
}

struct UnwatchedSetCase {
  const char* name;
  BOOL manualReset;
};

class SetEventWhileAWaitStarts : public ::testing::TestWithParam<UnwatchedSetCase> {};

// SetEvent finds nobody waiting; before it signals, a wait starts, looks at the
// non-signalled event and goes to sleep. The SetEvent still releases that wait, and an
// automatic-reset signal is consumed by it, not left in the event as well.
TEST_P(SetEventWhileAWaitStarts, ReleasesTheWait) {
  const UnwatchedSetCase& c = GetParam();
  HANDLE event = CreateEventA(nullptr, c.manualReset, FALSE, nullptr);
  DWORD result = WAIT_FAILED;
  PlatformArmPause(kPauseSetEventUnwatched);
  {
    TestThread setter([&] { SetEvent(event); });
    PlatformAwaitPause(kPauseSetEventUnwatched);
    TestThread waiter([&] { result = WaitForSingleObject(event, INFINITE); });
    AwaitAsleep(event, 1);
    PlatformResumePause(kPauseSetEventUnwatched);
    setter.Join();
    EXPECT_EQ(PlatformWaitersAsleep(event), 0);  // released by that SetEvent
    if (PlatformWaitersAsleep(event) != 0) {     // let it go
      ResetEvent(event);
      SetEvent(event);
    }
  }
  EXPECT_EQ(result, WAIT_OBJECT_0);
  EXPECT_EQ(IsSignalled(event), c.manualReset != FALSE);
  CloseHandle(event);
}

INSTANTIATE_TEST_SUITE_P(Events, SetEventWhileAWaitStarts,
                         ::testing::Values(UnwatchedSetCase{"ManualReset", TRUE},
                                           UnwatchedSetCase{"AutoReset", FALSE}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LeavingCase {
  const char* name;
  bool secondIsSemaphore;  // the wait is for {automatic-reset event, second object}
  bool releaseSecond;      // the second object ends the wait; otherwise it times out
  DWORD timeoutMs;
};

class WaitLeaving : public ::testing::TestWithParam<LeavingCase> {};

// A wait is over (it took the second object's signal, or timed out) but is still on the
// first event's list when that event is set. Each signal is then taken by the wait and
// reported, or kept by its object: none is consumed without being reported.
TEST_P(WaitLeaving, ConsumesOnlyWhatItReports) {
  const LeavingCase& c = GetParam();
  HANDLE objects[2] = {CreateEventA(nullptr, FALSE, FALSE, nullptr),
                       c.secondIsSemaphore ? CreateSemaphoreA(nullptr, 0, 1, nullptr)
                                           : CreateEventA(nullptr, FALSE, FALSE, nullptr)};
  DWORD result = WAIT_FAILED;
  PlatformArmPause(kPauseWaitLeaving);
  {
    TestThread waiter([&] { result = WaitForMultipleObjects(2, objects, FALSE, c.timeoutMs); });
    if (c.releaseSecond) {
      AwaitAsleep(objects[1], 1);
      if (c.secondIsSemaphore) {
        ReleaseSemaphore(objects[1], 1, nullptr);
      } else {
        SetEvent(objects[1]);
      }
    }
    PlatformAwaitPause(kPauseWaitLeaving);
    SetEvent(objects[0]);
    PlatformResumePause(kPauseWaitLeaving);
  }
  const int reported[2] = {result == WAIT_OBJECT_0, result == WAIT_OBJECT_0 + 1};
  EXPECT_EQ(reported[0] + IsSignalled(objects[0]), 1);
  EXPECT_EQ(reported[1] + IsSignalled(objects[1]), c.releaseSecond ? 1 : 0);
  for (HANDLE h : objects) CloseHandle(h);
}

INSTANTIATE_TEST_SUITE_P(Waits, WaitLeaving,
                         ::testing::Values(LeavingCase{"TookASemaphoreUnit", true, true, INFINITE},
                                           LeavingCase{"ReleasedByAnotherEvent", false, true,
                                                       INFINITE},
                                           LeavingCase{"TimedOut", false, false, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Wait, TimesOutAfterAtLeastTheTimeout) {
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE semaphore = CreateSemaphoreA(nullptr, 0, 1, nullptr);
  HANDLE both[2] = {event, semaphore};
  DWORD start = GetTickCount();
  EXPECT_EQ(WaitForSingleObject(event, 40), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(semaphore, 40), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 40), WAIT_TIMEOUT);
  EXPECT_GE(GetTickCount() - start, 115u);  // three waits of 40 ms, tick granularity 1 ms
  CloseHandle(event);
  CloseHandle(semaphore);
}

struct BadWaitCase {
  const char* name;
  int handleKind;  // 0 null, 1 INVALID_HANDLE_VALUE, 2 closed event, 3 not an object
};

class BadHandle : public ::testing::TestWithParam<BadWaitCase> {};

TEST_P(BadHandle, WaitFailsWithInvalidHandle) {
  alignas(16) static uint64_t notAnObject[16] = {};
  HANDLE good = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  HANDLE bad = nullptr;
  switch (GetParam().handleKind) {
    case 1:
      bad = INVALID_HANDLE_VALUE;
      break;
    case 2:
      bad = CreateEventA(nullptr, TRUE, TRUE, nullptr);
      CloseHandle(bad);
      break;
    case 3:
      bad = notAnObject;
      break;
  }
  SetLastError(0);
  EXPECT_EQ(WaitForSingleObject(bad, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  HANDLE pair[2] = {good, bad};
  EXPECT_EQ(WaitForMultipleObjects(2, pair, FALSE, 0), WAIT_FAILED);
  EXPECT_FALSE(SetEvent(bad));
  EXPECT_FALSE(CloseHandle(bad));
  CloseHandle(good);
}

INSTANTIATE_TEST_SUITE_P(Handles, BadHandle,
                         ::testing::Values(BadWaitCase{"Null", 0}, BadWaitCase{"Invalid", 1},
                                           BadWaitCase{"Closed", 2}, BadWaitCase{"NotAnObject", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Wait, RejectsBadArgumentsAndWrongKinds) {
  HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  HANDLE semaphore = CreateSemaphoreA(nullptr, 1, 1, nullptr);
  HANDLE pair[2] = {event, semaphore};
  EXPECT_EQ(WaitForMultipleObjects(0, pair, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(2, pair, TRUE, 0), WAIT_FAILED);  // wait-all not offered
  EXPECT_FALSE(SetEvent(semaphore));                                 // not an event
  EXPECT_FALSE(ReleaseSemaphore(event, 1, nullptr));                 // not a semaphore
  EXPECT_TRUE(IsSignalled(semaphore));  // nothing above consumed the unit
  CloseHandle(event);
  CloseHandle(semaphore);
}

// One handle more than a wait can take is refused as a whole, though every handle is
// valid and signalled: nothing is consumed and nothing is written past the wait's own
// table of objects.
TEST(Wait, RefusesMoreThanTheMaximumNumberOfObjects) {
  std::vector<HANDLE> events;
  for (int i = 0; i <= MAXIMUM_WAIT_OBJECTS; ++i) {
    events.push_back(CreateEventA(nullptr, FALSE, TRUE, nullptr));
  }
  SetLastError(0);
  EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, events.data(), FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(IsSignalled(events[0])) << "a refused wait consumed a signal";
  EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, events.data() + 1, FALSE, 0),
            WAIT_OBJECT_0);
  for (HANDLE h : events) CloseHandle(h);
}

TEST(Semaphore, CountsUnitsUpToTheMaximum) {
  HANDLE semaphore = CreateSemaphoreA(nullptr, 2, 3, nullptr);
  ASSERT_NE(semaphore, nullptr);
  EXPECT_TRUE(IsSignalled(semaphore));
  EXPECT_TRUE(IsSignalled(semaphore));
  EXPECT_FALSE(IsSignalled(semaphore));
  LONG previous = -1;
  EXPECT_TRUE(ReleaseSemaphore(semaphore, 3, &previous));
  EXPECT_EQ(previous, 0);
  SetLastError(0);
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, &previous));  // would pass the maximum
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(IsSignalled(semaphore));
  EXPECT_FALSE(IsSignalled(semaphore));
  EXPECT_EQ(CreateSemaphoreA(nullptr, 2, 1, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(semaphore);
}

// Producers release units one at a time while consumers block for them: every unit is
// taken exactly once and no wake-up is lost.
TEST(Semaphore, EveryReleasedUnitIsTakenOnce) {
  const int kPerProducer = 5000;
  const int kProducers = 3;
  const int kConsumers = 2;
  HANDLE semaphore = CreateSemaphoreA(nullptr, 0, 0x7FFFFFFF, nullptr);
  LONG taken = 0;
  {
    std::vector<std::unique_ptr<TestThread>> threads;
    for (int c = 0; c < kConsumers; ++c) {
      threads.emplace_back(new TestThread([&] {
        for (int i = 0; i < kPerProducer * kProducers / kConsumers; ++i) {
          ASSERT_EQ(WaitForSingleObject(semaphore, INFINITE), WAIT_OBJECT_0);
          InterlockedIncrement(&taken);
        }
      }));
    }
    for (int p = 0; p < kProducers; ++p) {
      threads.emplace_back(new TestThread([&] {
        for (int i = 0; i < kPerProducer; ++i) ReleaseSemaphore(semaphore, 1, nullptr);
      }));
    }
  }
  EXPECT_EQ(taken, kPerProducer * kProducers / kConsumers * kConsumers);
  EXPECT_FALSE(IsSignalled(semaphore) && kPerProducer * kProducers % kConsumers == 0);
  CloseHandle(semaphore);
}

// Two threads hand a token back and forth with automatic-reset events, one side with
// wait-any; a lost wake-up would hang, a doubled one would break the alternation.
TEST(Event, PingPongAlternatesStrictly) {
  const int kRounds = 20000;
  HANDLE ping = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE pong = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE never = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  LONG turn = 0;  // even: ping's turn
  {
    TestThread other([&] {
      HANDLE waits[2] = {never, ping};
      for (int i = 0; i < kRounds; ++i) {
        ASSERT_EQ(WaitForMultipleObjects(2, waits, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
        ASSERT_EQ(InterlockedIncrement(&turn), 2 * i + 2);
        SetEvent(pong);
      }
    });
    for (int i = 0; i < kRounds; ++i) {
      ASSERT_EQ(InterlockedIncrement(&turn), 2 * i + 1);
      SetEvent(ping);
      ASSERT_EQ(WaitForSingleObject(pong, INFINITE), WAIT_OBJECT_0);
    }
  }
  EXPECT_EQ(turn, 2 * kRounds);
  for (HANDLE h : {ping, pong, never}) CloseHandle(h);
}

DWORD WINAPI WaitThenReturn(LPVOID event) {
  WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
  return 42;
}

TEST(Thread, HandleIsSignalledOnlyWhenTheThreadHasEnded) {
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, WaitThenReturn, go, 0, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, GetCurrentThreadId());
  EXPECT_EQ(WaitForSingleObject(thread, kNotYet), WAIT_TIMEOUT);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  SetEvent(go);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);  // stays signalled
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);
  CloseHandle(thread);
  CloseHandle(go);
}

TEST(Thread, HandleMayBeClosedWhileTheThreadRuns) {
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  struct Args {
    HANDLE go, done;
  } args{go, done};
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        Args* a = static_cast<Args*>(p);
        WaitForSingleObject(a->go, INFINITE);
        SetEvent(a->done);
        return 0;
      },
      &args, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_TRUE(CloseHandle(thread));
  SetEvent(go);
  EXPECT_EQ(WaitForSingleObject(done, INFINITE), WAIT_OBJECT_0);
  CloseHandle(go);
  CloseHandle(done);
}

// Closing a handle while another thread waits on it ends the handle, not the object: the
// wait holds the object until it returns, so its record is not taken by a new object
// meanwhile (whose signals would then reach the wait, or whose waiters the leaving wait
// would unlink). These tests run in a ctest entry of their own with a short time-out:
// without that hold, the last one hangs.

// Creates and closes objects until one lands on `record` (kept open and returned) or
// enough records have been cycled to reach every free one; null then.
HANDLE CycleRecordsUntil(HANDLE record, bool signalled) {
  for (int i = 0; i < 100000; ++i) {
    HANDLE fresh = CreateEventA(nullptr, signalled, signalled, nullptr);
    if (fresh == record) return fresh;
    CloseHandle(fresh);
  }
  return nullptr;
}

TEST(CloseDuringWait, AnEventOrSemaphoreClosedWhileWaitedOnKeepsItsObject) {
  const struct {
    const char* what;
    bool semaphore;
  } cases[] = {{"event", false}, {"semaphore", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HANDLE closing = c.semaphore ? CreateSemaphoreA(nullptr, 0, 1, nullptr)
                                 : CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE other = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE objects[2] = {closing, other};
    DWORD result = WAIT_FAILED;
    TestThread waiter([&] { result = WaitForMultipleObjects(2, objects, FALSE, INFINITE); });
    AwaitAsleep(closing, 1);
    EXPECT_TRUE(CloseHandle(closing));
    EXPECT_FALSE(SetEvent(closing)) << "the handle ends at once";
    // New objects, signalled from the start, take what records are free.
    HANDLE reused = CycleRecordsUntil(closing, true);
    SetEvent(other);
    waiter.Join();
    EXPECT_EQ(result, WAIT_OBJECT_0 + 1) << "the wait saw another object's signal";
    EXPECT_EQ(reused, nullptr) << "a new object took the record of the object waited on";
    if (reused) CloseHandle(reused);
    CloseHandle(other);
  }
}

TEST(CloseDuringWait, AThreadEndingAfterItsHandleIsClosedKeepsItsObjectForTheWait) {
  std::atomic<bool> finish{false};
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID flag) -> DWORD {
        while (!static_cast<std::atomic<bool>*>(flag)->load()) std::this_thread::yield();
        return 0;
      },
      &finish, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  DWORD result = WAIT_FAILED;
  TestThread waiter([&] { result = WaitForSingleObject(thread, INFINITE); });
  AwaitAsleep(thread, 1);
  EXPECT_TRUE(CloseHandle(thread));
  // The thread ends and lets go of its object; the wait, released, stops before it
  // leaves the object's list. A new event may take a free record meanwhile.
  PlatformArmPause(kPauseThreadEnded);
  PlatformArmPause(kPauseWaitLeaving);
  finish = true;
  PlatformAwaitPause(kPauseThreadEnded);
  PlatformAwaitPause(kPauseWaitLeaving);
  HANDLE event = CycleRecordsUntil(thread, false);
  PlatformResumePause(kPauseThreadEnded);
  PlatformResumePause(kPauseWaitLeaving);
  waiter.Join();
  EXPECT_EQ(result, WAIT_OBJECT_0);
  // Whatever record the new event has, a wait on it is released by its SetEvent.
  if (!event) event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  DWORD second = WAIT_FAILED;
  TestThread secondWaiter([&] { second = WaitForSingleObject(event, INFINITE); });
  AwaitAsleep(event, 1);
  SetEvent(event);
  secondWaiter.Join();
  EXPECT_EQ(second, WAIT_OBJECT_0);
  CloseHandle(event);
}

TEST(Thread, IdsAndLastErrorArePerThread) {
  SetLastError(5);
  DWORD seenInThread = 0;
  DWORD idInThread = 0;
  TestThread thread([&] {
    SetLastError(7);
    seenInThread = GetLastError();
    idInThread = GetCurrentThreadId();
  });
  thread.Join();
  EXPECT_EQ(seenInThread, 7u);
  EXPECT_EQ(GetLastError(), 5u);
  EXPECT_NE(idInThread, GetCurrentThreadId());
  EXPECT_EQ(GetCurrentThreadId(), GetCurrentThreadId());
}

TEST(CriticalSection, IsReentrantAndExcludesOtherThreads) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  EnterCriticalSection(&section);
  BOOL otherGot = TRUE;
  TestThread([&] { otherGot = TryEnterCriticalSection(&section); }).Join();
  EXPECT_FALSE(otherGot);
  LeaveCriticalSection(&section);
  TestThread([&] { otherGot = TryEnterCriticalSection(&section); }).Join();
  EXPECT_FALSE(otherGot);  // still held once
  LeaveCriticalSection(&section);
  TestThread([&] {
    otherGot = TryEnterCriticalSection(&section);
    if (otherGot) LeaveCriticalSection(&section);
  }).Join();
  EXPECT_TRUE(otherGot);
  DeleteCriticalSection(&section);
}

TEST(CriticalSection, ProtectsAPlainCounter) {
  const int kThreads = 4;
  const int kIncrements = 20000;
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  long counter = 0;  // guarded by section
  {
    std::vector<std::unique_ptr<TestThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back(new TestThread([&] {
        for (int i = 0; i < kIncrements; ++i) {
          EnterCriticalSection(&section);
          EnterCriticalSection(&section);
          ++counter;
          LeaveCriticalSection(&section);
          LeaveCriticalSection(&section);
        }
      }));
    }
  }
  EXPECT_EQ(counter, kThreads * kIncrements);
  DeleteCriticalSection(&section);
}

TEST(Interlocked, ReturnsTheDocumentedValues) {
  LONG value = 5;
  EXPECT_EQ(InterlockedIncrement(&value), 6);
  EXPECT_EQ(InterlockedDecrement(&value), 5);
  EXPECT_EQ(InterlockedExchange(&value, 9), 5);
  EXPECT_EQ(InterlockedCompareExchange(&value, 1, 8), 9);  // no match: unchanged
  EXPECT_EQ(value, 9);
  EXPECT_EQ(InterlockedCompareExchange(&value, 1, 9), 9);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(InterlockedExchangeAdd(&value, 10), 1);
  EXPECT_EQ(value, 11);
  LONG wraps = 0x7FFFFFFF;
  EXPECT_EQ(InterlockedIncrement(&wraps), static_cast<LONG>(0x80000000u));
}

}  // namespace
