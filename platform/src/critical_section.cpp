// Critical sections: a re-entrant lock kept in the caller's CRITICAL_SECTION record.
//
// One atomic word says whether the section is free (0), held (1), or held with threads
// possibly asleep on it (2); `owner` and `recursion` are written by the owning thread
// only. An uncontended enter is one compare-and-swap and a leave one exchange, with no
// system call. A thread that finds the section held spins, within a bounded and adaptive
// budget (spin_wait.h), watching the word for the section to come free, because holders
// normally leave within a fraction of a microsecond; only then does it mark the word 2
// and sleep on it. A leave makes the futex wake-up call only when the word says 2.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <new>

#include "spin_wait.h"
#include "windows.h"

namespace {

constexpr uint32_t kFree = 0;
constexpr uint32_t kHeld = 1;
constexpr uint32_t kContended = 2;  // held, and a thread may sleep on the word

struct SectionState {
  std::atomic<uint32_t> word{kFree};
  std::atomic<uintptr_t> owner{0};  // the owning thread's identity, 0 when free
  uint32_t recursion = 0;           // enters by the owner not yet left; owner only
};

static_assert(sizeof(SectionState) <= sizeof(CRITICAL_SECTION), "critical section storage");
static_assert(alignof(SectionState) <= alignof(CRITICAL_SECTION), "critical section alignment");
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "futex word layout");

SectionState* StateOf(LPCRITICAL_SECTION section) {
  return std::launder(reinterpret_cast<SectionState*>(section->opaque));
}

// A value unique to the calling thread while it lives and never 0. The library's
// thread-local words sit in the static TLS block (initial-exec): reached without a call.
__attribute__((tls_model("initial-exec"))) thread_local char threadMarker;
uintptr_t ThisThread() { return reinterpret_cast<uintptr_t>(&threadMarker); }

// How long this thread spins on a held section before sleeping.
__attribute__((tls_model("initial-exec"))) thread_local platform::SpinBudget enterSpin;

bool TryTake(SectionState* state) {
  uint32_t expected = kFree;
  return state->word.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                             std::memory_order_relaxed);
}

void Owned(SectionState* state, uintptr_t self) {
  state->owner.store(self, std::memory_order_relaxed);
  state->recursion = 1;
}

void TakeContended(SectionState* state) {
  if (enterSpin.Spin([state] {
        return state->word.load(std::memory_order_relaxed) == kFree && TryTake(state);
      })) {
    return;
  }
  // Mark the word contended so that the holder's leave wakes a sleeper; whoever finds the
  // section free here holds it (still marked contended, which costs at most one needless
  // wake-up call).
  while (state->word.exchange(kContended, std::memory_order_acquire) != kFree) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&state->word), FUTEX_WAIT_PRIVATE, kContended,
            nullptr, nullptr, 0);
  }
}

}  // namespace

PLATFORM_API void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section) {
  new (section->opaque) SectionState;
}

PLATFORM_API void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section) {
  StateOf(section)->~SectionState();
}

PLATFORM_API void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section) {
  SectionState* state = StateOf(section);
  const uintptr_t self = ThisThread();
  if (state->owner.load(std::memory_order_relaxed) == self) {
    ++state->recursion;
    return;
  }
  if (!TryTake(state)) TakeContended(state);
  Owned(state, self);
}

PLATFORM_API void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section) {
  SectionState* state = StateOf(section);
  if (--state->recursion > 0) return;
  state->owner.store(0, std::memory_order_relaxed);
  if (state->word.exchange(kFree, std::memory_order_release) == kContended) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&state->word), FUTEX_WAKE_PRIVATE, 1, nullptr,
            nullptr, 0);
  }
}

PLATFORM_API BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  SectionState* state = StateOf(section);
  const uintptr_t self = ThisThread();
  if (state->owner.load(std::memory_order_relaxed) == self) {
    ++state->recursion;
    return TRUE;
  }
  if (!TryTake(state)) return FALSE;
  Owned(state, self);
  return TRUE;
}
