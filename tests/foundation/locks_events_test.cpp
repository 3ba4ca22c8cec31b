// CritLock, AutoLock and EventHandle.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "foundation/auto_lock.h"
#include "foundation/event_handle.h"

namespace streampull {

// The analysis models every lock as non-reentrant, so it cannot follow a second entry.
void EnterTwiceAndLeaveTwice(CritLock& lock) NO_THREAD_SAFETY_ANALYSIS {
  lock.Lock();
  lock.Lock();
  lock.Unlock();
  lock.Unlock();
}

TEST(CritLock, IsReentrantAndReleasedAfterAsManyUnlocks) {
  CritLock lock;
  EnterTwiceAndLeaveTwice(lock);
  // Another thread can take it only if both entries were given back; a lock left held
  // would block this join forever.
  bool taken = false;
  std::thread other([&] {
    AutoLock guard(&lock);
    taken = true;
  });
  other.join();
  EXPECT_TRUE(taken);
}

TEST(AutoLock, ExcludesOtherThreads) {
  CritLock lock;
  long counter = 0;  // plain on purpose: only the lock protects it
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Nested guards on one thread, which the analysis (no reentrancy) cannot follow.
    threads.emplace_back([&]() NO_THREAD_SAFETY_ANALYSIS {
      for (int i = 0; i < 20000; ++i) {
        AutoLock guard(&lock);
        AutoLock again(&lock);
        ++counter;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, 4 * 20000);
}

struct EventCase {
  const char* name;
  BOOL manualReset;
  BOOL secondWaitSucceeds;  // does the event stay signalled after a satisfied wait?
};

class EventHandleKinds : public ::testing::TestWithParam<EventCase> {};

TEST_P(EventHandleKinds, SetWaitReset) {
  const EventCase& c = GetParam();
  EventHandle event(c.manualReset);
  ASSERT_NE(event.Handle(), nullptr);
  EXPECT_FALSE(event.Wait(0)) << "created non-signalled";
  EXPECT_TRUE(event.Set());
  EXPECT_TRUE(event.Wait(0));
  EXPECT_EQ(event.Wait(0), c.secondWaitSucceeds);
  event.Set();
  EXPECT_TRUE(event.Reset());
  EXPECT_FALSE(event.Wait(0));
}

TEST_P(EventHandleKinds, SetOnAnotherThreadReleasesAnInfiniteWait) {
  EventHandle event(GetParam().manualReset);
  std::thread setter([&] { event.Set(); });
  EXPECT_TRUE(event.Wait(INFINITE));
  setter.join();
}

INSTANTIATE_TEST_SUITE_P(All, EventHandleKinds,
                         ::testing::Values(EventCase{"manual", TRUE, TRUE},
                                           EventCase{"automatic", FALSE, FALSE}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace streampull
