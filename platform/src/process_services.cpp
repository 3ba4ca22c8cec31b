// Per-thread last error, interlocked counters, sleeping, the tick count and the
// performance counter.
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "pause_points.h"
#include "windows.h"

namespace {

// Each thread has its own value, zero until that thread sets one; the initial-exec model reaches
// it at a fixed offset from the thread pointer.
__attribute__((tls_model("initial-exec"))) thread_local DWORD lastError = 0;

}  // namespace

PLATFORM_API DWORD WINAPI GetLastError(void) { return lastError; }

PLATFORM_API void WINAPI SetLastError(DWORD error) { lastError = error; }

PLATFORM_API LONG WINAPI InterlockedIncrement(LONG volatile* value) {
  return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST);
}

PLATFORM_API LONG WINAPI InterlockedDecrement(LONG volatile* value) {
  return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST);
}

PLATFORM_API LONG WINAPI InterlockedExchange(LONG volatile* target, LONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

PLATFORM_API LONG WINAPI InterlockedCompareExchange(LONG volatile* target, LONG exchange,
                                                    LONG comparand) {
  const bool read = exchange == comparand;  // the usual way to read a shared counter
  // On a mismatch the builtin writes the current value into comparand; on a match comparand
  // already holds it, so either way it ends up holding the value that was found.
  __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                              __ATOMIC_SEQ_CST);
  // Paused after the read, so a test can let another thread change the counter before this caller
  // acts on the stale value.
  if (read) platform::PausePoint(kPauseCounterRead);
  return comparand;  // the value found, whether or not it was replaced
}

PLATFORM_API LONG WINAPI InterlockedExchangeAdd(LONG volatile* target, LONG value) {
  return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST);
}

PLATFORM_API void WINAPI Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  if (milliseconds == INFINITE) {
    for (;;) pause();  // never returns, as on the real system
  }
  // For example, 1500 ms becomes 1 s and 500000000 ns.
  timespec left{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1000000L};
  // nanosleep stores the unslept time back into left, so a signal only shortens the next sleep to
  // the remainder; any other error ends the sleep.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

PLATFORM_API DWORD WINAPI GetTickCount(void) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The 64-bit millisecond count is truncated to 32 bits, so the result wraps about every 49.7
  // days.
  return static_cast<DWORD>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                            static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

PLATFORM_API BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (!count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Nanoseconds since the monotonic clock's start, matching the frequency of 1000000000 reported
  // below.
  count->QuadPart = static_cast<LONGLONG>(now.tv_sec) * 1000000000LL + now.tv_nsec;
  return TRUE;
}

PLATFORM_API BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (!frequency) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  frequency->QuadPart = 1000000000LL;
  return TRUE;
}
