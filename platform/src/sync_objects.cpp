// Events, semaphores, waits and CloseHandle.
#include "fault_points.h"
#include "kernel_object.h"
#include "platform_test_controls.h"

using platform::KernelObject;
using platform::ObjectKind;

namespace {

// A valid handle of the wrong kind, such as a semaphore given to SetEvent, fails the same way as
// an unknown one.
KernelObject* ObjectOfKind(HANDLE handle, ObjectKind kind) {
  KernelObject* object = platform::FromHandle(handle);
  if (!object || object->kind != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return object;
}

}  // namespace

PLATFORM_API HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState,
                                        LPCSTR name) {
  // The fault point is checked before any argument, so an injected failure happens even for a
  // named event.
  if (platform::ShouldFail(kFaultEvent)) return nullptr;
  if (name) {  // named (shared) objects are not supported
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  KernelObject* object = platform::NewObject(ObjectKind::kEvent);
  if (!object) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  object->manualReset = manualReset != FALSE;
  // 1 means signalled, 0 not signalled.
  object->state.store(initialState ? 1 : 0);
  return object;
}

PLATFORM_API BOOL WINAPI SetEvent(HANDLE event) {
  KernelObject* object = ObjectOfKind(event, ObjectKind::kEvent);
  if (!object) return FALSE;
  platform::SignalEvent(object);
  return TRUE;
}

PLATFORM_API BOOL WINAPI ResetEvent(HANDLE event) {
  KernelObject* object = ObjectOfKind(event, ObjectKind::kEvent);
  if (!object) return FALSE;
  // Only the state is cleared; no waiter is told.
  object->state.store(0);
  return TRUE;
}

PLATFORM_API HANDLE WINAPI CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG initialCount,
                                            LONG maximumCount, LPCSTR name) {
  if (platform::ShouldFail(kFaultSemaphore)) return nullptr;
  // The counts are checked before the name, so initial 3 with maximum 2 answers
  // ERROR_INVALID_PARAMETER even for a named semaphore.
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (name) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  KernelObject* object = platform::NewObject(ObjectKind::kSemaphore);
  if (!object) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  object->maximum = maximumCount;
  object->state.store(initialCount);
  return object;
}

PLATFORM_API BOOL WINAPI ReleaseSemaphore(HANDLE semaphore, LONG releaseCount,
                                          LPLONG previousCount) {
  KernelObject* object = ObjectOfKind(semaphore, ObjectKind::kSemaphore);
  if (!object) return FALSE;
  if (releaseCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // On failure compare_exchange_weak reloads `count`, so the limit is checked again against the
  // newest count. With maximum 5, count 4 and a release of 2, 4 > 3 refuses and the count stays.
  int32_t count = object->state.load();
  do {
    if (count > object->maximum - releaseCount) {  // no overflow: both are positive
      SetLastError(ERROR_TOO_MANY_POSTS);
      return FALSE;
    }
  } while (!object->state.compare_exchange_weak(count, count + releaseCount));
  // `count` holds the value that was actually replaced.
  if (previousCount) *previousCount = count;
  // Waiters are woken only after the new count is published.
  platform::WakeWaiters(object);
  return TRUE;
}

// A wait holds a reference on each of its objects until it returns: a handle closed
// meanwhile leaves the object, its waiter list and its record to the wait.
PLATFORM_API DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD timeoutMs) {
  KernelObject* object = platform::AcquireFromHandle(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  const DWORD result = platform::WaitAny(&object, 1, timeoutMs);
  platform::ReleaseObject(object);
  return result;
}

PLATFORM_API DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                                 DWORD timeoutMs) {
  // This bound also protects the fixed `objects` array below.
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  if (waitAll) {  // waiting for all at once is not offered by this platform
    SetLastError(ERROR_NOT_SUPPORTED);
    return WAIT_FAILED;
  }
  KernelObject* objects[MAXIMUM_WAIT_OBJECTS];
  for (DWORD i = 0; i < count; ++i) {
    objects[i] = platform::AcquireFromHandle(handles[i]);
    if (!objects[i]) {
      // The references taken before the bad handle are given back; the failed slot holds none.
      for (DWORD taken = 0; taken < i; ++taken) platform::ReleaseObject(objects[taken]);
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
  }
  const DWORD result = platform::WaitAny(objects, count, timeoutMs);
  // Every reference is released whatever the wait answered.
  for (DWORD i = 0; i < count; ++i) platform::ReleaseObject(objects[i]);
  return result;
}

PLATFORM_API BOOL WINAPI CloseHandle(HANDLE handle) {
  if (!platform::CloseObjectHandle(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

// -1 tells an unknown handle from a count of 0; the object's kind is not checked and no reference
// is taken.
PLATFORM_API LONG PlatformWaitersAsleep(HANDLE handle) {
  KernelObject* object = platform::FromHandle(handle);
  return object ? platform::WaitersAsleep(object) : -1;
}
