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
// Spinning pays only while the thread being waited for runs on another processor. So
// the process lets at most one waiter fewer than there are processors spin at a time
// (further waiters sleep at once: with more waiting threads than processors, a spinner
// would take the processor that the awaited thread needs), and a yield that came back
// late (another thread ran on this processor meanwhile: the machine has more runnable
// threads than processors) ends the spin.
//
// With a single processor there is no spinning at all.
#pragma once

#include <sched.h>
#include <time.h>

#include <atomic>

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

// Admission of spinners: TakeSpinSlot() is false when as many threads of the process as
// may spin at once already do; a true result is given back with ReleaseSpinSlot().
bool TakeSpinSlot();
void ReleaseSpinSlot();

// A yield that returns later than this ran another thread on this processor.
constexpr long kLateYieldNanoseconds = 20000;

template <typename Ready>
bool SpinBudget::Spin(Ready ready) {
  const long budget = Limit();
  if (budget <= 0 || !TakeSpinSlot()) return false;
  const int burst = PausesPerBurst();
  const long deadline = MonotonicNanoseconds() + budget;
  for (;;) {
    for (int i = 0; i < burst; ++i) {
      CpuRelax();
      if (ready()) {
        ReleaseSpinSlot();
        Succeeded();
        return true;
      }
    }
    const long now = MonotonicNanoseconds();
    if (now >= deadline) break;
    sched_yield();
    if (MonotonicNanoseconds() - now >= kLateYieldNanoseconds) {
      if (ready()) {
        ReleaseSpinSlot();
        return true;
      }
      break;
    }
  }
  ReleaseSpinSlot();
  Failed();
  return false;
}

}  // namespace platform
