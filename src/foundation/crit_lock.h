// CritLock: a re-entrant lock over one Win32 critical section.
//
// Owned by value by the object whose data it guards and lives exactly as long as that
// object. A thread that holds the lock may take it again and must release it as often.
// Take it for a block with AutoLock, or with an explicit Lock/Unlock pair released on
// every path.
#pragma once

#include <windows.h>

#include "thread_annotations.h"

namespace streampull {

class CAPABILITY("mutex") CritLock {
 public:
  CritLock() { InitializeCriticalSection(&section); }
  ~CritLock() { DeleteCriticalSection(&section); }

  CritLock(const CritLock&) = delete;
  CritLock& operator=(const CritLock&) = delete;

  void Lock() ACQUIRE() { EnterCriticalSection(&section); }
  void Unlock() RELEASE() { LeaveCriticalSection(&section); }

 private:
  friend class CritCondition;  // sleeps on `section`

  CRITICAL_SECTION section;
};

}  // namespace streampull
