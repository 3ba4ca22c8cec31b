// Condition variables: one 32-bit futex word kept in the caller's CONDITION_VARIABLE.
//
// Bit 0 says that a thread may be asleep on the variable; the bits above count the wake
// calls that found it so. A sleeper sets bit 0 while it still holds the critical section,
// leaves the section and sleeps on the word only if the word is still what it saw: a wake
// made after it left the section has changed the word, so the sleep returns at once and
// no wake-up is lost. A wake that finds bit 0 clear returns without a system call, so a
// variable nobody sleeps on costs its waker one load. WakeAll clears bit 0 as it wakes
// every sleeper (those that sleep again set it again); Wake leaves it set, since other
// sleepers may remain.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>
#include <new>

#include "pause_points.h"
#include "windows.h"

namespace {

constexpr uint32_t kSleepers = 1;
constexpr uint32_t kWakeStep = 2;

static_assert(sizeof(std::atomic<uint32_t>) <= sizeof(CONDITION_VARIABLE), "condition storage");
static_assert(alignof(std::atomic<uint32_t>) <= alignof(CONDITION_VARIABLE), "condition alignment");
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "futex word layout");

// The word of a variable initialised either way (a zeroed pointer is a zero word).
std::atomic<uint32_t>* WordOf(PCONDITION_VARIABLE condition) {
  return std::launder(reinterpret_cast<std::atomic<uint32_t>*>(&condition->Ptr));
}

uint32_t* FutexAddress(std::atomic<uint32_t>* word) { return reinterpret_cast<uint32_t*>(word); }

void WakeSleepers(std::atomic<uint32_t>* word, int count) {
  syscall(SYS_futex, FutexAddress(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

}  // namespace

PLATFORM_API void WINAPI InitializeConditionVariable(PCONDITION_VARIABLE condition) {
  new (&condition->Ptr) std::atomic<uint32_t>(0);
}

PLATFORM_API BOOL WINAPI SleepConditionVariableCS(PCONDITION_VARIABLE condition,
                                                  PCRITICAL_SECTION section, DWORD timeoutMs) {
  std::atomic<uint32_t>* word = WordOf(condition);
  const uint32_t seen = word->fetch_or(kSleepers) | kSleepers;
  LeaveCriticalSection(section);
  platform::PausePoint(kPauseConditionSleep);
  timespec relative = {};
  timespec* timeout = nullptr;
  if (timeoutMs != INFINITE) {
    relative.tv_sec = static_cast<time_t>(timeoutMs / 1000);
    relative.tv_nsec = static_cast<long>(timeoutMs % 1000) * 1000000L;
    timeout = &relative;
  }
  // Returns when woken, at once when the word has changed, on a signal (a wake-up without
  // a Wake call, which callers allow for) or when the time has run out.
  const long slept =
      syscall(SYS_futex, FutexAddress(word), FUTEX_WAIT_PRIVATE, seen, timeout, nullptr, 0);
  const bool timedOut = slept != 0 && errno == ETIMEDOUT;
  EnterCriticalSection(section);
  if (timedOut) {
    SetLastError(ERROR_TIMEOUT);
    return FALSE;
  }
  return TRUE;
}

PLATFORM_API void WINAPI WakeConditionVariable(PCONDITION_VARIABLE condition) {
  std::atomic<uint32_t>* word = WordOf(condition);
  if ((word->load() & kSleepers) == 0) return;
  word->fetch_add(kWakeStep);
  WakeSleepers(word, 1);
}

PLATFORM_API void WINAPI WakeAllConditionVariable(PCONDITION_VARIABLE condition) {
  std::atomic<uint32_t>* word = WordOf(condition);
  uint32_t old = word->load();
  while ((old & kSleepers) != 0) {
    if (word->compare_exchange_weak(old, (old + kWakeStep) & ~kSleepers)) {
      WakeSleepers(word, INT_MAX);
      return;
    }
  }
}
