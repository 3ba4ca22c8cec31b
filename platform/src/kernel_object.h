// Internal: waitable kernel objects (events, semaphores, threads) behind HANDLEs.
//
// A HANDLE is the address of a KernelObject. Records are never returned to the heap:
// a record nobody refers to any more goes to a free list and is reused, so a stale or
// closed handle reads a dead tag and is refused (WAIT_FAILED / ERROR_INVALID_HANDLE)
// instead of touching freed memory.
//
// The handle and the object live apart, as on Windows: CloseHandle ends the handle at
// once (its tag), but the object lives on while anything else refers to it. A wait
// holds a reference on each object it waits for until it returns, so a handle closed
// during the wait neither frees the object under it nor lets a new object take over
// its record; a running thread holds one on its own object.
//
// Signal state lives in one atomic word, so paths that need no waiting (a wait on a
// signalled object, SetEvent with nobody waiting) are a few atomic operations. A
// thread that has to wait first spins for a while on the objects' states, unregistered,
// so that a signal arriving meanwhile costs the signaller nothing (spin_wait.h); then it
// registers a WaitLink on every object it waits for, looks at their states once more and
// sleeps on its own futex word.
//
// From its registration until it leaves, a waiting thread is released the way Windows
// releases it: SetEvent hands the signal to registered waiters at once, under the
// event's waitersLock, by writing the event's index into the waiter's `granted` slot
// (every waiter of a manual-reset event; the longest-registered one of an
// automatic-reset event, which then consumes the signal and leaves the event
// non-signalled). A ResetEvent that follows cannot take the signal back from them.
// While registered, a waiter looks at the objects' states only under its own lock and
// records what it took in `granted`, so a grant and the waiter's own look never both
// consume a signal; a wait that times out leaves the lists first and then still takes a
// grant made before. A thread that is still spinning is, to signallers, a thread that
// has not started waiting yet: a signal set and reset meanwhile passes it by, as it
// would pass by a thread about to call the wait on Windows.
//
// Semaphore releases and thread ends wake every registered waiter instead, and the
// waiters race to consume the state with atomic operations: nothing resets those, so
// no release is lost, and each unit is taken by exactly one wait.
//
// Lock order: an object's waitersLock, then a waiter's lock. A waiter holds its own lock
// only around atomic looks at the states, never while taking an object's lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "mutex_lock.h"
#include "thread_annotations.h"
#include "windows.h"

namespace platform {

enum class ObjectKind : uint32_t { kEvent = 1, kSemaphore = 2, kThread = 3 };

struct Waiter;

// One registration of a waiting thread on one object; lives on the waiter's stack. The
// fields are written by the waiting thread before it registers the link and read by
// signallers under the object's waitersLock, which also guards the chaining.
struct WaitLink {
  WaitLink* prev = nullptr;
  WaitLink* next = nullptr;
  Waiter* waiter = nullptr;
  DWORD index = 0;  // the object's position in the wait's handle array
};

// `refs` counts the handle (until CloseHandle), the waits in progress on the object and,
// for a thread, the running thread itself. The record is recycled when `refs` reaches 0.
// The fields without an atomic type or a lock are written once, before the handle is
// handed out.
struct KernelObject {
  std::atomic<uint32_t> tag{0};  // kLiveTag while the handle is open
  ObjectKind kind = ObjectKind::kEvent;
  std::atomic<int32_t> refs{0};
  // Event: 1 signalled, 0 not. Semaphore: the count. Thread: 1 once it has ended.
  std::atomic<int32_t> state{0};
  bool manualReset = false;                  // events
  int32_t maximum = 0;                       // semaphores
  std::atomic<DWORD> exitCode{0};            // threads
  LPTHREAD_START_ROUTINE routine = nullptr;  // threads, until started
  LPVOID parameter = nullptr;
  DWORD threadId = 0;

  // Number of links in `waiters`. Changed only under waitersLock, but read without it
  // by signallers deciding whether anybody can be waiting (see SignalUnsignalledEvent).
  std::atomic<int32_t> waiterCount{0};
  AnnotatedMutex waitersLock;
  // Registered waits, oldest first.
  WaitLink* waiters GUARDED_BY(waitersLock) = nullptr;
  WaitLink* lastWaiter GUARDED_BY(waitersLock) = nullptr;
};

constexpr uint32_t kLiveTag = 0x4B4F424Au;

// A fresh record with one reference (the handle), or null on exhaustion.
KernelObject* NewObject(ObjectKind kind);
// The live object behind `handle`, or null when it is not one.
KernelObject* FromHandle(HANDLE handle);
// The same with a reference taken for the caller (who gives it back with
// ReleaseObject), or null when `handle` is not an open handle.
KernelObject* AcquireFromHandle(HANDLE handle);
// Ends the handle: false when it is not an open handle; otherwise its reference goes.
bool CloseObjectHandle(HANDLE handle);
// Drops one reference; the last one recycles the record.
void ReleaseObject(KernelObject* object);
// Wakes every thread waiting on `object` after its state became signalled (semaphores,
// threads): the waiters race to consume the state.
void WakeWaiters(KernelObject* object) EXCLUDES(object->waitersLock);
// The rest of SignalEvent, for an event found non-signalled.
void SignalUnsignalledEvent(KernelObject* event) EXCLUDES(event->waitersLock);
// SetEvent: signals `event`, handing the signal to the waits registered on it. Setting a
// signalled event changes nothing (whoever signalled it has released the waits), which
// a plain load tells here, without a call.
inline void SignalEvent(KernelObject* event) EXCLUDES(event->waitersLock) {
  if (event->state.load() == 0) SignalUnsignalledEvent(event);
}
// Waits until one of the objects can be acquired (consuming an automatic-reset event or a
// semaphore unit) or hands this wait its signal, and returns that object's index, or
// WAIT_TIMEOUT. Where several are signalled when the wait looks, the lowest index wins.
DWORD WaitAny(KernelObject* const* objects, DWORD count, DWORD timeoutMs);
// Number of threads asleep in a wait registered on `object` and not released yet (for
// tests: PlatformWaitersAsleep).
LONG WaitersAsleep(KernelObject* object) EXCLUDES(object->waitersLock);

}  // namespace platform
