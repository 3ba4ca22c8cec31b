// AutoLock: holds a CritLock for the lifetime of a block.
//
// Takes the lock in the constructor and releases the same lock in the destructor. It
// does not own the lock, which must outlive the guard.
#pragma once

#include "foundation/crit_lock.h"

namespace streampull {

class SCOPED_CAPABILITY AutoLock {
 public:
  explicit AutoLock(CritLock* lock) ACQUIRE(lock) : lock(lock) { lock->Lock(); }
  ~AutoLock() RELEASE() { lock->Unlock(); }

  AutoLock(const AutoLock&) = delete;
  AutoLock& operator=(const AutoLock&) = delete;

 private:
  CritLock* lock;
};

}  // namespace streampull
