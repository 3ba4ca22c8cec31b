// Counting and failure injection for `new (std::nothrow)`, the allocation the module uses
// wherever an allocation may fail. A test program that wants them expands
// SP_DEFINE_ALLOCATION_HOOKS() in exactly one of its source files; that replaces the
// nothrow forms of operator new for the whole program. The throwing forms, used by the
// tests themselves, are untouched. Memory still comes from the ordinary operator new, so
// the ordinary operator delete frees it.
#pragma once

#include <atomic>
#include <cstddef>
#include <new>

namespace allocation_hooks {

inline std::atomic<long> nothrowCalls{0};
inline std::atomic<long> failCountdown{0};

// Makes the n-th next nothrow allocation (n >= 1) answer null; n <= 0 clears it.
inline void FailNthNothrowNew(long n) { failCountdown.store(n > 0 ? n : 0); }
// Nothrow allocations since the last ResetNothrowCount (failed ones included).
inline long NothrowNewCount() { return nothrowCalls.load(); }
inline void ResetNothrowCount() {
  nothrowCalls.store(0);
  failCountdown.store(0);
}

inline void* NothrowAllocate(std::size_t size, bool array) noexcept {
  nothrowCalls.fetch_add(1);
  long left = failCountdown.load();
  while (left > 0) {
    if (failCountdown.compare_exchange_weak(left, left - 1)) {
      if (left == 1) return nullptr;
      break;
    }
  }
  try {
    return array ? ::operator new[](size) : ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace allocation_hooks

#define SP_DEFINE_ALLOCATION_HOOKS()                                       \
  void* operator new(std::size_t size, const std::nothrow_t&) noexcept {   \
    return allocation_hooks::NothrowAllocate(size, false);                 \
  }                                                                        \
  void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { \
    return allocation_hooks::NothrowAllocate(size, true);                  \
  }
