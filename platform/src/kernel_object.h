// Internal: waitable kernel objects (events, semaphores, threads) behind HANDLEs.
//
// A HANDLE is the address of a KernelObject. Records are never returned to the heap:
// a closed record goes to a free list and is reused, so a stale or closed handle reads
// a dead tag and is refused (WAIT_FAILED / ERROR_INVALID_HANDLE) instead of touching
// freed memory.
//
// Signal state lives in one atomic word, so paths that need no waiting (a wait on a
// signalled object, SetEvent on a signalled event) are a few atomic operations. A
// thread that has to wait first spins for a while on the objects' states, unregistered,
// so that a signal arriving meanwhile costs the signaller nothing (spin_wait.h); then it
// registers a WaitLink on every object it waits for and sleeps on its own futex word; a signaller
// wakes every registered waiter and the waiters race to consume the state with atomic operations,
// so an automatic-reset event or a semaphore unit is taken by exactly one wait.
#pragma once

#include <atomic>
#include <cstdint>

#include "kernel_lock.h"
#include "thread_annotations.h"
#include "windows.h"

namespace platform {

enum class ObjectKind : uint32_t { kEvent = 1, kSemaphore = 2, kThread = 3 };

struct Waiter;

// One registration of a waiting thread on one object; lives on the waiter's stack.
struct WaitLink {
  WaitLink* prev = nullptr;
  WaitLink* next = nullptr;
  Waiter* waiter = nullptr;
};

// Owned by its handle(s): `refs` counts the handle plus, for a thread, the running
// thread itself. The record is recycled when `refs` reaches 0.
struct KernelObject {
  std::atomic<uint32_t> tag{0};  // kLiveTag while open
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

  // Number of links in `waiters`. Changed only under waitersLock, but read without it by
  // signallers deciding whether anybody can be waiting (see WakeWaiters).
  std::atomic<int32_t> waiterCount{0};
  KernelLock waitersLock;
  WaitLink* waiters GUARDED_BY(waitersLock) = nullptr;
};

constexpr uint32_t kLiveTag = 0x4B4F424Au;

// A fresh record with one reference (the handle), or null on exhaustion.
KernelObject* NewObject(ObjectKind kind);
// The live object behind `handle`, or null when it is not one.
KernelObject* FromHandle(HANDLE handle);
// Drops one reference; the last one recycles the record.
void ReleaseObject(KernelObject* object);
// Wakes every thread waiting on `object` after its state became signalled.
void WakeWaiters(KernelObject* object) EXCLUDES(object->waitersLock);
// Waits until one of the objects can be acquired (consuming an automatic-reset event or a
// semaphore unit) and returns its lowest index, or WAIT_TIMEOUT.
DWORD WaitAny(KernelObject* const* objects, DWORD count, DWORD timeoutMs);

}  // namespace platform
