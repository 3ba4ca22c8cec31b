// Spin budgets: the processor's pause rate, measured once, and the per-thread adaptation.
#include "spin_wait.h"

#include <unistd.h>

namespace platform {

namespace {

constexpr long kLongestSpinNanoseconds = 40000;
constexpr long kShortestSpinNanoseconds = 5000;

long Processors() {
  static const long processors = sysconf(_SC_NPROCESSORS_ONLN);
  return processors;
}

bool SingleProcessor() { return Processors() < 2; }

// Threads of the process spinning now.
std::atomic<long> spinning{0};

}  // namespace

bool TakeSpinSlot() {
  if (spinning.fetch_add(1, std::memory_order_relaxed) < Processors() - 1) return true;
  spinning.fetch_sub(1, std::memory_order_relaxed);
  return false;
}

void ReleaseSpinSlot() { spinning.fetch_sub(1, std::memory_order_relaxed); }

long MonotonicNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000000L + now.tv_nsec;
}

int PausesPerBurst() {
  // Pause instructions differ a lot in cost between processors: measured once, the
  // fastest of three rounds being the least disturbed.
  static const int pauses = [] {
    if (SingleProcessor()) return 0;
    const int kProbe = 2000;
    long fastest = 0;
    for (int round = 0; round < 3; ++round) {
      const long start = MonotonicNanoseconds();
      for (int i = 0; i < kProbe; ++i) CpuRelax();
      const long elapsed = MonotonicNanoseconds() - start;
      if (elapsed > 0 && (fastest == 0 || elapsed < fastest)) fastest = elapsed;
    }
    const long perMicrosecond = kProbe * 1000L / (fastest > 0 ? fastest : 1);
    return static_cast<int>(perMicrosecond < 1 ? 1 : perMicrosecond > 1000 ? 1000 : perMicrosecond);
  }();
  return pauses;
}

long SpinBudget::Limit() {
  if (limit < 0) limit = SingleProcessor() ? 0 : kLongestSpinNanoseconds;
  return limit;
}

void SpinBudget::Succeeded() {
  limit = limit > kLongestSpinNanoseconds / 2 ? kLongestSpinNanoseconds : 2 * limit;
}

void SpinBudget::Failed() {
  limit = limit / 2 < kShortestSpinNanoseconds ? kShortestSpinNanoseconds : limit / 2;
}

}  // namespace platform
