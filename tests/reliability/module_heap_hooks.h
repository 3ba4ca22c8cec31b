// Counting and failure injection for the module's own heap allocations.
//
// The module allocates only through `new (std::nothrow)`. A program that links the
// module's static libraries and expands SP_DEFINE_MODULE_HEAP_HOOKS() in one source file
// replaces the nothrow forms of operator new for the whole process; the replacement counts
// (and can fail) the calls made from code in the program image, which holds the module
// and the test, but not those made inside the platform's shared library. The platform
// keeps records of its own for reuse, so how often it allocates depends on what earlier
// runs left behind; its failures are the platform tests' business.
//
// Memory comes from the ordinary operator new, so the ordinary operator delete frees it.
#pragma once

#include <atomic>
#include <cstddef>
#include <new>

// Bounds of the program's code, provided by the linker.
extern "C" char __executable_start;
extern "C" char etext;

namespace module_heap {

inline std::atomic<long> calls{0};
inline std::atomic<long> failAt{0};  // 0: nothing fails

// Makes the nth next allocation from the program image (n >= 1) answer null; 0 clears.
inline void FailNth(long n) {
  failAt.store(0);
  calls.store(0);
  failAt.store(n > 0 ? n : 0);
}
// Allocations from the program image since the last FailNth (failed ones included).
inline long Count() { return calls.load(); }

inline void* Allocate(std::size_t size, bool array, const void* caller) noexcept {
  const char* from = static_cast<const char*>(caller);
  if (from >= &__executable_start && from < &etext) {
    const long number = calls.fetch_add(1) + 1;
    if (number == failAt.load()) return nullptr;
  }
  try {
    return array ? ::operator new[](size) : ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace module_heap

#define SP_DEFINE_MODULE_HEAP_HOOKS()                                       \
  void* operator new(std::size_t size, const std::nothrow_t&) noexcept {    \
    return module_heap::Allocate(size, false, __builtin_return_address(0)); \
  }                                                                         \
  void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {  \
    return module_heap::Allocate(size, true, __builtin_return_address(0));  \
  }
