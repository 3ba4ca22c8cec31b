// Threads: CreateThread over detached POSIX threads; the handle is a kernel object
// signalled when the thread's routine has returned, or once FreeLibraryAndExitThread has
// freed its library.
#include <pthread.h>

#include <atomic>
#include <csetjmp>

#include "fault_points.h"
#include "kernel_object.h"
#include "pause_points.h"

using platform::KernelObject;

namespace {

// Thread ids are small numbers handed out in order; 0 is never used. The library is loaded
// with the program (or early by its first module), so its thread-local words sit in the
// static TLS block and are reached without a call (initial-exec).
std::atomic<DWORD> nextThreadId{1};
__attribute__((tls_model("initial-exec"))) thread_local DWORD currentThreadId = 0;

// Where FreeLibraryAndExitThread leaves a thread made by CreateThread: back in ThreadMain,
// below every frame of the routine, with the module to free and the exit code.
// The fields change between setjmp and longjmp, hence volatile.
struct ExitPoint {
  std::jmp_buf jump;
  HMODULE volatile module;
  DWORD volatile code;
};
__attribute__((tls_model("initial-exec"))) thread_local ExitPoint* exitPoint = nullptr;

// Runs the routine; FreeLibraryAndExitThread comes back here instead of returning, and the
// module is freed once the routine's frames are gone.
DWORD RunRoutine(KernelObject* thread) {
  ExitPoint point;
  point.module = nullptr;
  point.code = 0;
  exitPoint = &point;
  if (setjmp(point.jump) == 0) {
    point.code = thread->routine(thread->parameter);
  } else {
    FreeLibrary(point.module);
  }
  exitPoint = nullptr;
  return point.code;
}

void* ThreadMain(void* argument) {
  KernelObject* thread = static_cast<KernelObject*>(argument);
  currentThreadId = thread->threadId;
  DWORD code = RunRoutine(thread);
  thread->exitCode.store(code);
  thread->state.store(1);
  platform::WakeWaiters(thread);
  platform::ReleaseObject(thread);  // the running thread's own reference
  platform::PausePoint(kPauseThreadEnded);
  return nullptr;
}

}  // namespace

PLATFORM_API HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize,
                                        LPTHREAD_START_ROUTINE routine, LPVOID parameter,
                                        DWORD creationFlags, LPDWORD threadId) {
  if (platform::ShouldFail(kFaultThread)) return nullptr;
  if (!routine || creationFlags != 0) {  // suspended creation is not offered
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  KernelObject* thread = platform::NewObject(platform::ObjectKind::kThread);
  if (!thread) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  thread->routine = routine;
  thread->parameter = parameter;
  thread->threadId = nextThreadId.fetch_add(1);
  thread->refs.store(2);  // the handle and the running thread
  thread->exitCode.store(STILL_ACTIVE);

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  if (stackSize) pthread_attr_setstacksize(&attributes, stackSize < 65536 ? 65536 : stackSize);
  pthread_t unused;
  int error = pthread_create(&unused, &attributes, ThreadMain, thread);
  pthread_attr_destroy(&attributes);
  if (error) {
    thread->refs.store(1);
    platform::ReleaseObject(thread);
    SetLastError(ERROR_NO_SYSTEM_RESOURCES);
    return nullptr;
  }
  if (threadId) *threadId = thread->threadId;
  return thread;
}

PLATFORM_API BOOL WINAPI GetExitCodeThread(HANDLE handle, LPDWORD exitCode) {
  KernelObject* thread = platform::FromHandle(handle);
  if (!thread || thread->kind != platform::ObjectKind::kThread || !exitCode) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *exitCode = thread->state.load() ? thread->exitCode.load() : STILL_ACTIVE;
  return TRUE;
}

PLATFORM_API void WINAPI FreeLibraryAndExitThread(HMODULE module, DWORD exitCode) {
  ExitPoint* point = exitPoint;
  if (point) {
    point->module = module;
    point->code = exitCode;
    std::longjmp(point->jump, 1);
  }
  FreeLibrary(module);
  pthread_exit(nullptr);
}

PLATFORM_API DWORD WINAPI GetCurrentThreadId(void) {
  if (currentThreadId == 0) currentThreadId = nextThreadId.fetch_add(1);
  return currentThreadId;
}
