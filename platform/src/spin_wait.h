// Internal: bounded, adaptive spinning before a thread goes to sleep in the kernel.
//
// A hand-over between two running threads (an event set, a lock released) usually
// completes within a microsecond or so; sleeping instead is dear on a virtual machine,
// where a cross-processor futex wake-up costs the waker a system call with an
// interprocessor interrupt and the sleeper some 20-40 us before it runs again. By the
// rent-or-buy argument a waiter may spin for about that long and lose at most as much
// again as an oracle would; longer waits sleep.
//
// Between bursts of pause instructions (about 1 us each) the spinner yields the
// processor. The two threads of a hand-over often share one processor (the scheduler
// wakes a sleeper onto its waker's processor, and a guest kernel may pack threads onto
// few virtual processors); spinning there only delays the thread being waited for, while
// a yield lets it run at once: a plain switch, with no futex sleep and no wake-up call,
// since a spinning waiter is not registered as a sleeper. With no other runnable thread
// on the processor the yield returns at once.
//
// With a single processor there is no spinning at all.
#pragma once

#include <sched.h>
#include <time.h>

namespace platform {

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// One thread's spin budget for one kind of wait (each thread keeps its own). A wait that
// had to sleep halves the next budget, down to 5 us, so a thread whose waits are long
// burns little; a wait satisfied while spinning doubles it again, up to 40 us.
class SpinBudget {
 public:
  // Spins until `ready()` returns true (true) or the budget is spent (false).
  template <typename Ready>
  bool Spin(Ready ready);

 private:
  long Limit();  // nanoseconds; 0 with a single processor
  void Succeeded();
  void Failed();

  long limit = -1;  // nanoseconds; -1 until first used
};

// Pause instructions in one burst between looks at the clock (about 1 us); 0 with a single
// processor.
int PausesPerBurst();
long MonotonicNanoseconds();

template <typename Ready>
bool SpinBudget::Spin(Ready ready) {
  const long budget = Limit();
  if (budget <= 0) return false;
  const int burst = PausesPerBurst();
  const long deadline = MonotonicNanoseconds() + budget;
  for (;;) {
    for (int i = 0; i < burst; ++i) {
      CpuRelax();
      if (ready()) {
        Succeeded();
        return true;
      }
    }
    if (MonotonicNanoseconds() >= deadline) break;
    sched_yield();
  }
  Failed();
  return false;
}

}  // namespace platform
