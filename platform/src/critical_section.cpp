// Critical sections: a recursive POSIX mutex placed in the caller's record. An
// uncontended enter is a user-space atomic operation; a contended one spins briefly
// before sleeping.
#include <pthread.h>
#include <unistd.h>

#include <new>

#include "windows.h"

namespace {

static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION), "critical section storage");
static_assert(alignof(pthread_mutex_t) <= alignof(CRITICAL_SECTION), "critical section alignment");

pthread_mutex_t* MutexOf(LPCRITICAL_SECTION section) {
  return reinterpret_cast<pthread_mutex_t*>(section->opaque);
}

int SpinBudget() {
  static const int budget = sysconf(_SC_NPROCESSORS_ONLN) > 1 ? 100 : 0;
  return budget;
}

}  // namespace

PLATFORM_API void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(new (section->opaque) pthread_mutex_t, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

PLATFORM_API void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section) {
  pthread_mutex_destroy(MutexOf(section));
}

PLATFORM_API void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section) {
  pthread_mutex_t* mutex = MutexOf(section);
  if (pthread_mutex_trylock(mutex) == 0) return;
  for (int spin = SpinBudget(); spin > 0; --spin) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
    if (pthread_mutex_trylock(mutex) == 0) return;
  }
  pthread_mutex_lock(mutex);
}

PLATFORM_API void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section) {
  pthread_mutex_unlock(MutexOf(section));
}

PLATFORM_API BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  return pthread_mutex_trylock(MutexOf(section)) == 0 ? TRUE : FALSE;
}
