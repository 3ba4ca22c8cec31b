// Condition variables: sleepers leave the critical section while asleep and hold it again
// when they return; wake calls release the threads asleep; no wake-up is lost between a
// sleeper's test of its condition and its sleep. A lost wake-up hangs these tests, so they
// run as a ctest entry of their own with a short time-out.
#include <gtest/gtest.h>
#include <platform_test_controls.h>
#include <windows.h>

#include <memory>
#include <vector>

#include "test_thread.h"

namespace {

// A condition (a counter) guarded by a critical section, with its condition variable.
struct Guarded {
  Guarded() { InitializeCriticalSection(&section); }
  ~Guarded() { DeleteCriticalSection(&section); }
  CRITICAL_SECTION section;
  CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
  int value = 0;  // guarded by section
};

bool HeldByAnotherThread(CRITICAL_SECTION* section) {
  BOOL got = FALSE;
  TestThread([&] {
    got = TryEnterCriticalSection(section);
    if (got) LeaveCriticalSection(section);
  }).Join();
  return !got;
}

// Threads that sleep until `value` reaches `target`, each first counting itself in
// `arrived` (and setting `allArrived` when the last one has) under the section.
TEST(ConditionVariable, WakeAndWakeAllReleaseTheSleepersHoldingTheSection) {
  const int kSleepers = 4;
  struct Case {
    const char* name;
    bool wakeAll;
  } cases[] = {{"WakeAll once", true}, {"one Wake per sleeper", false}};
  for (const Case& c : cases) {
    Guarded guarded;
    InitializeConditionVariable(&guarded.changed);
    HANDLE allArrived = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    int arrived = 0;
    int leftHolding = 0;  // sleepers that returned holding the section (counted under it)
    {
      std::vector<std::unique_ptr<TestThread>> sleepers;
      for (int i = 0; i < kSleepers; ++i) {
        sleepers.emplace_back(new TestThread([&] {
          EnterCriticalSection(&guarded.section);
          if (++arrived == kSleepers) SetEvent(allArrived);
          while (guarded.value == 0) {
            SleepConditionVariableCS(&guarded.changed, &guarded.section, INFINITE);
          }
          if (HeldByAnotherThread(&guarded.section)) ++leftHolding;
          LeaveCriticalSection(&guarded.section);
        }));
      }
      ASSERT_EQ(WaitForSingleObject(allArrived, INFINITE), WAIT_OBJECT_0);
      // Every sleeper has tested the condition under the section and left it only by
      // going to sleep.
      EnterCriticalSection(&guarded.section);
      guarded.value = 1;
      if (c.wakeAll) {
        WakeAllConditionVariable(&guarded.changed);
      } else {
        for (int i = 0; i < kSleepers; ++i) WakeConditionVariable(&guarded.changed);
      }
      LeaveCriticalSection(&guarded.section);
    }
    EXPECT_EQ(leftHolding, kSleepers) << c.name;
    CloseHandle(allArrived);
  }
}

TEST(ConditionVariable, TimedSleepReportsTheTimeoutAndHoldsTheSectionAgain) {
  Guarded guarded;
  for (DWORD timeoutMs : {0u, 20u}) {
    EnterCriticalSection(&guarded.section);
    SetLastError(0);
    const DWORD before = GetTickCount();
    EXPECT_FALSE(SleepConditionVariableCS(&guarded.changed, &guarded.section, timeoutMs));
    EXPECT_GE(GetTickCount() - before + 1, timeoutMs) << "slept at least about the time-out";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT)) << timeoutMs;
    EXPECT_TRUE(HeldByAnotherThread(&guarded.section)) << timeoutMs;
    LeaveCriticalSection(&guarded.section);
  }
  // Waking a variable nobody sleeps on changes nothing for a later sleeper.
  WakeAllConditionVariable(&guarded.changed);
  WakeConditionVariable(&guarded.changed);
  EnterCriticalSection(&guarded.section);
  EXPECT_FALSE(SleepConditionVariableCS(&guarded.changed, &guarded.section, 0));
  LeaveCriticalSection(&guarded.section);
}

// Two threads hand a turn back and forth, each sleeping until it is its own: a wake-up
// lost between a test and the sleep after it stops the exchange for good.
TEST(ConditionVariable, PingPongLosesNoWakeUp) {
  const int kRounds = 20000;
  for (bool wakeAll : {true, false}) {
    Guarded guarded;  // value: whose turn, 0 or 1
    auto play = [&](int self) {
      for (int round = 0; round < kRounds; ++round) {
        EnterCriticalSection(&guarded.section);
        while (guarded.value != self) {
          SleepConditionVariableCS(&guarded.changed, &guarded.section, INFINITE);
        }
        guarded.value = 1 - self;
        if (wakeAll) {
          WakeAllConditionVariable(&guarded.changed);
        } else {
          WakeConditionVariable(&guarded.changed);
        }
        LeaveCriticalSection(&guarded.section);
      }
    };
    {
      TestThread other([&] { play(1); });
      play(0);
    }
    EXPECT_EQ(guarded.value, 0) << "each side played every round, wakeAll " << wakeAll;
  }
}

// A sleeper stopped after leaving the section, before it sleeps, while the condition
// changes and the variable is woken: the wake must still reach it, also when another
// thread has marked the variable as slept on again in between (WakeAll).
TEST(ConditionVariable, AWakeBeforeTheSleeperSleepsIsNotLost) {
  for (bool wakeAll : {false, true}) {
    Guarded guarded;
    auto sleepUntil = [&](int target) {
      EnterCriticalSection(&guarded.section);
      while (guarded.value < target) {
        SleepConditionVariableCS(&guarded.changed, &guarded.section, INFINITE);
      }
      LeaveCriticalSection(&guarded.section);
    };
    auto change = [&](int value) {
      EnterCriticalSection(&guarded.section);
      guarded.value = value;
      if (wakeAll) {
        WakeAllConditionVariable(&guarded.changed);
      } else {
        WakeConditionVariable(&guarded.changed);
      }
      LeaveCriticalSection(&guarded.section);
    };
    PlatformArmPause(kPauseConditionSleep);
    TestThread first([&] { sleepUntil(1); });
    PlatformAwaitPause(kPauseConditionSleep);
    change(1);
    std::unique_ptr<TestThread> second;
    if (wakeAll) {
      HANDLE arrived = CreateEventA(nullptr, TRUE, FALSE, nullptr);
      second.reset(new TestThread([&] {
        EnterCriticalSection(&guarded.section);
        SetEvent(arrived);
        while (guarded.value < 2) {
          SleepConditionVariableCS(&guarded.changed, &guarded.section, INFINITE);
        }
        LeaveCriticalSection(&guarded.section);
      }));
      ASSERT_EQ(WaitForSingleObject(arrived, INFINITE), WAIT_OBJECT_0);
      EnterCriticalSection(&guarded.section);  // the second sleeper has left it to sleep
      LeaveCriticalSection(&guarded.section);
      CloseHandle(arrived);
    }
    PlatformResumePause(kPauseConditionSleep);
    first.Join();  // hangs when the wake was lost
    if (second) {
      change(2);
      second->Join();
    }
    EXPECT_GE(guarded.value, 1) << "wakeAll " << wakeAll;
  }
}

}  // namespace
