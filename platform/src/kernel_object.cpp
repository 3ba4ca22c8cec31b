// Waitable kernel objects: record pool, handle checks, waiter lists and waits.
#include "kernel_object.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <deque>
#include <new>

#include "pause_points.h"
#include "spin_wait.h"

namespace platform {

namespace {

// Records freed by CloseHandle, reused by NewObject oldest first and only once more
// than kQuarantine are free, so that a handle used after CloseHandle is refused for a
// while instead of reaching a new object. Guarded by poolLock; kept for the life of the
// process so that a stale handle never points at unmapped memory.
constexpr size_t kQuarantine = 64;
AnnotatedMutex poolLock;
std::deque<KernelObject*>* freeRecords GUARDED_BY(poolLock) = nullptr;

}  // namespace

KernelObject* NewObject(ObjectKind kind) {
  KernelObject* object = nullptr;
  {
    MutexLock guard(&poolLock);
    if (freeRecords && freeRecords->size() > kQuarantine) {
      object = freeRecords->front();
      freeRecords->pop_front();
    }
  }
  if (!object) {
    object = new (std::nothrow) KernelObject;
    if (!object) return nullptr;
  }
  object->kind = kind;
  object->refs.store(1, std::memory_order_relaxed);
  object->state.store(0, std::memory_order_relaxed);
  object->manualReset = false;
  object->maximum = 0;
  object->exitCode.store(0, std::memory_order_relaxed);
  object->routine = nullptr;
  object->parameter = nullptr;
  object->threadId = 0;
  object->waiterCount.store(0, std::memory_order_relaxed);
  {
    MutexLock guard(&object->waitersLock);
    object->waiters = nullptr;
    object->lastWaiter = nullptr;
  }
  object->tag.store(kLiveTag, std::memory_order_release);
  return object;
}

KernelObject* FromHandle(HANDLE handle) {
  if (!handle || handle == INVALID_HANDLE_VALUE) return nullptr;
  if (reinterpret_cast<uintptr_t>(handle) % alignof(KernelObject) != 0) return nullptr;
  KernelObject* object = static_cast<KernelObject*>(handle);
  if (object->tag.load(std::memory_order_acquire) != kLiveTag) return nullptr;
  return object;
}

KernelObject* AcquireFromHandle(HANDLE handle) {
  KernelObject* object = FromHandle(handle);
  if (!object) return nullptr;
  // Only a record someone still refers to can gain a reference: one that has gone to
  // the free list (0) stays there.
  int32_t refs = object->refs.load();
  do {
    if (refs <= 0) return nullptr;
  } while (!object->refs.compare_exchange_weak(refs, refs + 1));
  // The handle may have been closed between the look at the tag and the reference.
  if (object->tag.load(std::memory_order_acquire) != kLiveTag) {
    ReleaseObject(object);
    return nullptr;
  }
  return object;
}

bool CloseObjectHandle(HANDLE handle) {
  KernelObject* object = FromHandle(handle);
  if (!object) return false;
  uint32_t live = kLiveTag;
  // One close per handle: a second one (or a racing one) finds the tag gone.
  if (!object->tag.compare_exchange_strong(live, 0, std::memory_order_acq_rel)) return false;
  ReleaseObject(object);
  return true;
}

void ReleaseObject(KernelObject* object) {
  if (object->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  object->tag.store(0, std::memory_order_release);
  MutexLock guard(&poolLock);
  if (!freeRecords) freeRecords = new (std::nothrow) std::deque<KernelObject*>;
  if (freeRecords) {
    try {
      freeRecords->push_back(object);
      return;
    } catch (const std::bad_alloc&) {
    }
  }
  delete object;  // pool unavailable: give the record back to the heap
}

// --- Waiting ---------------------------------------------------------------------

namespace {

// Waiter::granted when no object has released the wait (yet).
constexpr int32_t kOpen = -1;

}  // namespace

// A waiting thread: one per thread, reused by each of its waits.
//
// `word` is its wake-up word: 0 armed, 1 woken, 2 asleep in the kernel (so the waker
// must make the futex call). A waker changes the word only while the waiter is
// registered (under the object's lock), but makes the futex call after releasing that
// lock, so that the woken thread does not block on the lock at once. That late call can
// reach the thread during a later wait, where it is a spurious wake-up the wait loop
// tolerates (only a changed word ends the sleep), or, after the thread has ended, a
// futex call on an address nobody waits on; it touches no memory in user space.
//
// `granted` says whether and by which object the current wait was released: SetEvent
// writes an object's index there, and so does the waiter for what it took itself, so
// that nothing more is granted to it while it leaves.
struct Waiter {
  std::atomic<uint32_t> word{0};
  AnnotatedMutex lock;
  int32_t granted GUARDED_BY(lock) = kOpen;
};

namespace {

constexpr uint32_t kArmed = 0;
constexpr uint32_t kWoken = 1;
constexpr uint32_t kAsleep = 2;

timespec Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

// How long this thread spins on the objects' states before it registers and sleeps.
thread_local SpinBudget waitSpin;

int FutexWait(std::atomic<uint32_t>* word, uint32_t expected, const timespec* timeout) {
  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "futex word layout");
  return static_cast<int>(syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE,
                                  expected, timeout, nullptr, 0));
}

void FutexWake(std::atomic<uint32_t>* word) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// The wake-ups of one signal: waiters are marked woken under the object's waitersLock
// (while they are surely registered), and the futex calls for those asleep in the
// kernel are made when this goes out of scope, after the lock is released (declare it
// before the lock's guard).
class Wakeups {
 public:
  Wakeups() = default;
  Wakeups(const Wakeups&) = delete;
  Wakeups& operator=(const Wakeups&) = delete;
  ~Wakeups() {
    for (int i = 0; i < count; ++i) FutexWake(&sleepers[i]->word);
  }

  void Add(Waiter* waiter) {
    if (waiter->word.exchange(kWoken) != kAsleep) return;  // it will look again by itself
    if (count < kBatch) {
      sleepers[count++] = waiter;
    } else {
      FutexWake(&waiter->word);  // many sleepers: wake the rest under the lock
    }
  }

 private:
  static constexpr int kBatch = 8;
  Waiter* sleepers[kBatch];
  int count = 0;
};

thread_local Waiter threadWaiter;

bool TryAcquire(KernelObject* object) {
  switch (object->kind) {
    case ObjectKind::kEvent:
      if (object->state.load() == 0) return false;
      return object->manualReset || object->state.exchange(0) != 0;
    case ObjectKind::kSemaphore: {
      int32_t count = object->state.load();
      while (count > 0) {
        if (object->state.compare_exchange_weak(count, count - 1)) return true;
      }
      return false;
    }
    case ObjectKind::kThread:
      return object->state.load() != 0;
  }
  return false;
}

DWORD TryAcquireAny(KernelObject* const* objects, DWORD count) {
  for (DWORD i = 0; i < count; ++i) {
    if (TryAcquire(objects[i])) return WAIT_OBJECT_0 + i;
  }
  return WAIT_TIMEOUT;
}

// A wait's look at its grant and then at the objects' states, under the waiter's lock
// so that no SetEvent grants the registered wait a signal in the middle (the wait would
// consume two and report one). What it takes is written to `granted`, so that nothing
// more is granted to it while it leaves.
DWORD Look(Waiter* waiter, KernelObject* const* objects, DWORD count) EXCLUDES(waiter->lock) {
  MutexLock hold(&waiter->lock);
  if (waiter->granted != kOpen) return WAIT_OBJECT_0 + static_cast<DWORD>(waiter->granted);
  DWORD result = TryAcquireAny(objects, count);
  if (result != WAIT_TIMEOUT) waiter->granted = static_cast<int32_t>(result - WAIT_OBJECT_0);
  return result;
}

void Register(KernelObject* object, WaitLink* link) EXCLUDES(object->waitersLock) {
  MutexLock guard(&object->waitersLock);
  link->next = nullptr;
  link->prev = object->lastWaiter;
  if (object->lastWaiter) {
    object->lastWaiter->next = link;
  } else {
    object->waiters = link;
  }
  object->lastWaiter = link;
  object->waiterCount.fetch_add(1);
}

void Unregister(KernelObject* object, WaitLink* link) EXCLUDES(object->waitersLock) {
  MutexLock guard(&object->waitersLock);
  if (link->prev) {
    link->prev->next = link->next;
  } else {
    object->waiters = link->next;
  }
  if (link->next) {
    link->next->prev = link->prev;
  } else {
    object->lastWaiter = link->prev;
  }
  object->waiterCount.fetch_sub(1);
}

// Time left until `deadline`, or false when it has passed.
bool Remaining(const timespec& deadline, timespec* left) {
  timespec now = Now();
  left->tv_sec = deadline.tv_sec - now.tv_sec;
  left->tv_nsec = deadline.tv_nsec - now.tv_nsec;
  if (left->tv_nsec < 0) {
    left->tv_nsec += 1000000000L;
    left->tv_sec -= 1;
  }
  return left->tv_sec >= 0 && (left->tv_sec > 0 || left->tv_nsec > 0);
}

// Sleeps until woken or until the deadline (null = none). Returns false on time-out.
bool SleepUntilWoken(Waiter* waiter, const timespec* deadline) {
  uint32_t expected = kArmed;
  if (!waiter->word.compare_exchange_strong(expected, kAsleep)) return true;  // woken
  for (;;) {
    timespec left;
    if (deadline && !Remaining(*deadline, &left)) return waiter->word.load() == kWoken;
    FutexWait(&waiter->word, kAsleep, deadline ? &left : nullptr);
    if (waiter->word.load() == kWoken) return true;
  }
}

}  // namespace

void WakeWaiters(KernelObject* object) {
  // Pairs with Register's increment: either the waiter's look after registering sees
  // the new state, or this load sees the waiter (both sequentially consistent).
  if (object->waiterCount.load() == 0) return;
  Wakeups wakeups;
  MutexLock guard(&object->waitersLock);
  for (WaitLink* link = object->waiters; link; link = link->next) wakeups.Add(link->waiter);
}

void SignalUnsignalledEvent(KernelObject* event) {
  const bool manual = event->manualReset;
  // With nobody registered, setting the state is the whole work. Pairs with Register's
  // increment, which a waiter makes before its look at the state (both sequentially
  // consistent): either that look sees the signal or the second load here sees the
  // waiter, which may have looked too early and is then handed the signal below.
  bool signalInState = false;
  if (event->waiterCount.load() == 0) {
    PausePoint(kPauseSetEventUnwatched);
    if (event->state.exchange(1) != 0) return;  // already signalled: nothing changes
    if (event->waiterCount.load() == 0) return;
    signalInState = true;
  }
  Wakeups wakeups;
  MutexLock guard(&event->waitersLock);
  if (!signalInState && (manual ? event->state.exchange(1) : event->state.load()) != 0) {
    return;  // already signalled: whoever signalled it has released the waits
  }
  bool handedOn = false;
  for (WaitLink* link = event->waiters; link && !handedOn; link = link->next) {
    Waiter* waiter = link->waiter;
    {
      MutexLock hold(&waiter->lock);
      if (waiter->granted != kOpen) continue;  // released by another object, or leaving
      if (!manual && signalInState && event->state.exchange(0) == 0) {
        return;  // a wait took the signal by its own look meanwhile
      }
      waiter->granted = static_cast<int32_t>(link->index);
    }
    wakeups.Add(waiter);
    handedOn = !manual;  // an automatic-reset event releases one wait, which consumes it
  }
  // Nobody to hand an automatic-reset signal to: the event stays signalled.
  if (!manual && !handedOn && !signalInState) event->state.store(1);
}

LONG WaitersAsleep(KernelObject* object) {
  MutexLock guard(&object->waitersLock);
  LONG asleep = 0;
  for (WaitLink* link = object->waiters; link; link = link->next) {
    MutexLock hold(&link->waiter->lock);
    if (link->waiter->granted == kOpen && link->waiter->word.load() == kAsleep) ++asleep;
  }
  return asleep;
}

namespace {

// The part of WaitAny that spins, registers and sleeps. Kept out of line so that a wait
// on a signalled object does not set up its frame (the wait links take 2 KiB).
[[gnu::noinline]] DWORD WaitBlocking(KernelObject* const* objects, DWORD count, DWORD timeoutMs) {
  DWORD result = WAIT_TIMEOUT;
  // The deadline counts from the start of the wait, spinning included.
  timespec deadline;
  if (timeoutMs != INFINITE) {
    deadline = Now();
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
      deadline.tv_nsec -= 1000000000L;
      deadline.tv_sec += 1;
    }
  }

  // Not registered yet, so nothing is granted to this wait while it spins: to the
  // signallers it has simply not started waiting.
  if (waitSpin.Spin([&] {
        for (DWORD i = 0; i < count; ++i) {
          if (objects[i]->state.load(std::memory_order_relaxed) != 0 && TryAcquire(objects[i])) {
            result = WAIT_OBJECT_0 + i;
            return true;
          }
        }
        return false;
      })) {
    return result;
  }

  Waiter& waiter = threadWaiter;
  {
    MutexLock hold(&waiter.lock);
    waiter.granted = kOpen;
  }
  // Registered in index order, oldest first on each object, so that an automatic-reset
  // event goes to the wait that has been registered longest.
  WaitLink links[MAXIMUM_WAIT_OBJECTS];
  for (DWORD i = 0; i < count; ++i) {
    links[i].waiter = &waiter;
    links[i].index = i;
    Register(objects[i], &links[i]);
  }
  for (;;) {
    waiter.word.store(kArmed);
    result = Look(&waiter, objects, count);
    if (result != WAIT_TIMEOUT) break;
    if (!SleepUntilWoken(&waiter, timeoutMs == INFINITE ? nullptr : &deadline)) break;
  }
  PausePoint(kPauseWaitLeaving);
  for (DWORD i = 0; i < count; ++i) Unregister(objects[i], &links[i]);
  // Timed out. Out of every list now, so nothing more can be granted: a grant made
  // before still counts, or else what is signalled now (a last look).
  if (result == WAIT_TIMEOUT) result = Look(&waiter, objects, count);
  return result;
}

}  // namespace

DWORD WaitAny(KernelObject* const* objects, DWORD count, DWORD timeoutMs) {
  DWORD result = TryAcquireAny(objects, count);
  if (result != WAIT_TIMEOUT || timeoutMs == 0) return result;
  return WaitBlocking(objects, count, timeoutMs);
}

}  // namespace platform
