// CritCondition: a Win32 condition variable used with a CritLock.
//
// Owned by value next to the lock and the data whose changes it announces. A thread that
// holds the lock exactly once calls Wait, which leaves the lock while it sleeps and holds
// it again when it returns. Wait may also return without a wake-up, so the caller tests
// its condition in a loop. Whoever changes that condition does so under the lock and then
// calls WakeAll. The variable needs no clean-up and cannot fail to exist.
#pragma once

#include <windows.h>

#include "foundation/crit_lock.h"
#include "thread_annotations.h"

namespace streampull {

class CritCondition {
 public:
  CritCondition() { InitializeConditionVariable(&condition); }

  CritCondition(const CritCondition&) = delete;
  CritCondition& operator=(const CritCondition&) = delete;

  void Wait(CritLock& lock) REQUIRES(lock) {
    SleepConditionVariableCS(&condition, &lock.section, INFINITE);
  }
  // Wait for at most `timeoutMs` (or INFINITE): FALSE when the time ran out.
  BOOL Wait(CritLock& lock, DWORD timeoutMs) REQUIRES(lock) {
    return SleepConditionVariableCS(&condition, &lock.section, timeoutMs);
  }
  void WakeAll() { WakeAllConditionVariable(&condition); }

 private:
  CONDITION_VARIABLE condition;
};

}  // namespace streampull
