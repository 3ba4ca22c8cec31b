// Counting and failure injection for heap allocations, in one of three forms. A program
// that wants them expands exactly one of these macros in exactly one of its source files:
//
// SP_DEFINE_ALLOCATION_HOOKS(): replaces the nothrow forms of operator new, the allocation
//   the module uses wherever an allocation may fail; every call is counted. The throwing
//   forms, used by the tests themselves, are untouched.
// SP_DEFINE_MODULE_HEAP_HOOKS(): the same, but only calls made from code in the program
//   image (the module's static libraries and the test) are counted and can fail, not those
//   made inside the platform's shared library. The platform keeps records of its own for
//   reuse, so how often it allocates depends on what earlier runs left behind; its
//   failures are the platform tests' business.
// SP_DEFINE_COUNTING_ALLOCATOR(): replaces every form of operator new and delete over
//   malloc and free (the platform library resolves to these too), every call counted; for
//   programs that measure how often the code allocates.
//
// With the first two, memory still comes from the ordinary operator new, so the ordinary
// operator delete frees it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

// Bounds of the program's code, provided by the linker (used by the module heap hooks).
extern "C" char __executable_start;
extern "C" char etext;

namespace allocation_hooks {

inline std::atomic<long> calls{0};
inline std::atomic<long> failCountdown{0};
inline std::atomic<std::size_t> watchedSize{0};
inline std::atomic<long> watchedSizeCalls{0};
inline std::atomic<std::size_t> failAbove{0};

// Makes the n-th next counted allocation (n >= 1) answer null; n <= 0 clears it.
inline void FailNth(long n) { failCountdown.store(n > 0 ? n : 0); }
// Counted allocations since the last Reset (failed ones included).
inline long Count() { return calls.load(); }
// Counted allocations of exactly the size given to WatchSize, since the last Reset.
inline long WatchedSizeCount() { return watchedSizeCalls.load(); }
inline void WatchSize(std::size_t size) { watchedSize.store(size); }
// Makes every counted allocation of more than `size` bytes answer null; 0 clears it.
// Lets a test hand over a text of gigabytes without the copy being made.
inline void FailAbove(std::size_t size) { failAbove.store(size); }
// Clears the counts and any failure to come.
inline void Reset() {
  calls.store(0);
  watchedSizeCalls.store(0);
  failCountdown.store(0);
  failAbove.store(0);
}

// Counts one allocation of `size` bytes; false when it is the one made to fail.
inline bool Admit(std::size_t size) noexcept {
  calls.fetch_add(1, std::memory_order_relaxed);
  if (size == watchedSize.load(std::memory_order_relaxed))
    watchedSizeCalls.fetch_add(1, std::memory_order_relaxed);
  const std::size_t limit = failAbove.load(std::memory_order_relaxed);
  if (limit != 0 && size > limit) return false;
  long left = failCountdown.load();
  while (left > 0) {
    if (failCountdown.compare_exchange_weak(left, left - 1)) return left != 1;
  }
  return true;
}

inline void* OrdinaryAllocate(std::size_t size, bool array) noexcept {
  try {
    return array ? ::operator new[](size) : ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

inline void* NothrowAllocate(std::size_t size, bool array) noexcept {
  return Admit(size) ? OrdinaryAllocate(size, array) : nullptr;
}

inline void* ProgramImageNothrowAllocate(std::size_t size, bool array,
                                         const void* caller) noexcept {
  const char* from = static_cast<const char*>(caller);
  if (from >= &__executable_start && from < &etext && !Admit(size)) return nullptr;
  return OrdinaryAllocate(size, array);
}

inline void* CountedMalloc(std::size_t size) noexcept {
  return Admit(size) ? std::malloc(size ? size : 1) : nullptr;
}
// Kept out of line: the compiler would otherwise see a block from operator new reach
// free() and warn of a mismatch, though both sides are replaced together.
__attribute__((noinline)) inline void CountedFree(void* block) noexcept { std::free(block); }

}  // namespace allocation_hooks

#define SP_DEFINE_ALLOCATION_HOOKS()                                       \
  void* operator new(std::size_t size, const std::nothrow_t&) noexcept {   \
    return allocation_hooks::NothrowAllocate(size, false);                 \
  }                                                                        \
  void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { \
    return allocation_hooks::NothrowAllocate(size, true);                  \
  }

#define SP_DEFINE_MODULE_HEAP_HOOKS()                                                              \
  void* operator new(std::size_t size, const std::nothrow_t&) noexcept {                           \
    return allocation_hooks::ProgramImageNothrowAllocate(size, false,                              \
                                                         __builtin_return_address(0));             \
  }                                                                                                \
  void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {                         \
    return allocation_hooks::ProgramImageNothrowAllocate(size, true, __builtin_return_address(0)); \
  }

#define SP_DEFINE_COUNTING_ALLOCATOR()                                                   \
  void* operator new(std::size_t size) {                                                 \
    void* block = allocation_hooks::CountedMalloc(size);                                 \
    if (!block) throw std::bad_alloc();                                                  \
    return block;                                                                        \
  }                                                                                      \
  void* operator new[](std::size_t size) {                                               \
    void* block = allocation_hooks::CountedMalloc(size);                                 \
    if (!block) throw std::bad_alloc();                                                  \
    return block;                                                                        \
  }                                                                                      \
  void* operator new(std::size_t size, const std::nothrow_t&) noexcept {                 \
    return allocation_hooks::CountedMalloc(size);                                        \
  }                                                                                      \
  void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {               \
    return allocation_hooks::CountedMalloc(size);                                        \
  }                                                                                      \
  void operator delete(void* block) noexcept { allocation_hooks::CountedFree(block); }   \
  void operator delete[](void* block) noexcept { allocation_hooks::CountedFree(block); } \
  void operator delete(void* block, std::size_t) noexcept {                              \
    allocation_hooks::CountedFree(block);                                                \
  }                                                                                      \
  void operator delete[](void* block, std::size_t) noexcept {                            \
    allocation_hooks::CountedFree(block);                                                \
  }                                                                                      \
  void operator delete(void* block, const std::nothrow_t&) noexcept {                    \
    allocation_hooks::CountedFree(block);                                                \
  }                                                                                      \
  void operator delete[](void* block, const std::nothrow_t&) noexcept {                  \
    allocation_hooks::CountedFree(block);                                                \
  }
