// Test-only controls of the platform library (not an SDK header).
//
// They make chosen platform calls fail so that callers' failure paths can be tested
// without special cases in the code under test. Every controlled call is counted;
// a test can count the calls of one run, then fail the 1st, 2nd, ... N-th in turn.
//
// Controlled calls and how a forced failure looks to the caller:
//   kFaultTaskMemory     CoTaskMemAlloc, CoTaskMemRealloc: null
//                        (GetLastError() == ERROR_OUTOFMEMORY)
//   kFaultVirtualMemory  VirtualAlloc: null (ERROR_NOT_ENOUGH_MEMORY)
//   kFaultThread         CreateThread: null (ERROR_NO_SYSTEM_RESOURCES)
//   kFaultEvent          CreateEventA: null (ERROR_NO_SYSTEM_RESOURCES)
//   kFaultSemaphore      CreateSemaphoreA: null (ERROR_NO_SYSTEM_RESOURCES)
// A forced failure happens once and is then cleared. All functions are thread-safe.
// PlatformSetFaultError changes the last error a forced failure of a kind leaves (to test
// callers against a failure whose last error is 0, for one).
//
// Two more kinds of control let a test order its threads by the platform's own state
// instead of by sleeping: a query of how many threads are asleep in a wait on an object,
// and pause points, named steps inside a platform call where one thread can be stopped
// while the test lets another thread's call run.
#pragma once

#include "windows.h"

enum PlatformFault {
  kFaultTaskMemory,
  kFaultVirtualMemory,
  kFaultThread,
  kFaultEvent,
  kFaultSemaphore,
  kFaultCount  // number of kinds, not a kind
};

// Makes the n-th next call (n >= 1) of the given kind fail; n <= 0 clears it.
PLATFORM_API void PlatformFailNthCall(PlatformFault kind, LONG n);
// Makes the n-th next controlled call of any kind fail; n <= 0 clears it.
PLATFORM_API void PlatformFailAnyNth(LONG n);
// Number of calls of the kind made since the last PlatformResetFaults (failed ones included).
PLATFORM_API LONG PlatformCallCount(PlatformFault kind);
// Number of controlled calls of every kind since the last PlatformResetFaults.
PLATFORM_API LONG PlatformTotalCallCount(void);
// The last error that forced failures of the kind leave from now on.
PLATFORM_API void PlatformSetFaultError(PlatformFault kind, DWORD error);
// Clears every pending failure, sets every counter to zero and restores the kinds' own
// last errors.
PLATFORM_API void PlatformResetFaults(void);

// Number of virtual-memory blocks reserved (VirtualAlloc) and not yet released
// (VirtualFree with MEM_RELEASE), in the whole process.
PLATFORM_API LONG PlatformLiveVirtualBlocks(void);

// Number of threads asleep in a wait on the kernel object `handle` (an event, semaphore
// or thread): registered on it, having looked at the objects' states and found nothing
// to take, and not released since. A SetEvent on an event now releases them (every one
// of a manual-reset event, the longest-waiting one of an automatic-reset event). A wait
// on several objects counts on each. -1 when the handle is not a kernel object.
PLATFORM_API LONG PlatformWaitersAsleep(HANDLE handle);

enum PlatformPausePoint {
  // SetEvent has found no wait registered on the event and has not signalled it yet.
  kPauseSetEventUnwatched,
  // A wait that registered on its objects has been released, has taken a signal or has
  // timed out, and has not left the objects' wait lists yet.
  kPauseWaitLeaving,
  // An InterlockedCompareExchange whose exchange value equals its comparand (a read of a
  // counter that other threads change) has read the value and not returned it yet.
  kPauseCounterRead,
  // A thread's routine has returned, its handle is signalled, the waits on it are
  // released and the thread has given up its own reference to its object.
  kPauseThreadEnded,
  // SleepConditionVariableCS has marked the variable as slept on and left the critical
  // section, and has not gone to sleep yet.
  kPauseConditionSleep,
  kPausePointCount  // number of points, not a point
};

// Moves the clock that CoFreeUnusedLibraries measures its unload delay with forward by
// `milliseconds`, so that a test sees the delay pass without waiting for it.
PLATFORM_API void PlatformAdvanceUnloadClock(DWORD milliseconds);

// Arms `point`: the next thread that reaches it stops there until PlatformResumePause.
PLATFORM_API void PlatformArmPause(PlatformPausePoint point);
// Returns once a thread has stopped at the armed `point`.
PLATFORM_API void PlatformAwaitPause(PlatformPausePoint point);
// Lets the thread stopped at `point` go on, or disarms `point` if nobody stopped there.
PLATFORM_API void PlatformResumePause(PlatformPausePoint point);
