// AnnotatedMutex: a std::mutex that clang's thread-safety analysis knows as a lock.
//
// libstdc++ does not annotate std::mutex, so fields guarded by one cannot carry
// GUARDED_BY. This wrapper is the same lock with the annotations: take it for a block
// with MutexLock (mutex_lock.h). Not re-entrant.
#pragma once

#include <mutex>

#include "thread_annotations.h"

namespace platform {

class CAPABILITY("mutex") AnnotatedMutex {
 public:
  AnnotatedMutex() = default;
  AnnotatedMutex(const AnnotatedMutex&) = delete;
  AnnotatedMutex& operator=(const AnnotatedMutex&) = delete;

  void Lock() ACQUIRE() { mutex_.lock(); }
  void Unlock() RELEASE() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

}  // namespace platform
