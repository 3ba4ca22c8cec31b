// MutexLock: holds an AnnotatedMutex for the lifetime of a block.
//
// Takes the lock in the constructor and releases it in the destructor. It does not own
// the lock, which must outlive the guard.
#pragma once

#include "annotated_mutex.h"

namespace platform {

class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(AnnotatedMutex* mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_->Lock(); }
  ~MutexLock() RELEASE() { mutex_->Unlock(); }

  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  AnnotatedMutex* mutex_;
};

}  // namespace platform
