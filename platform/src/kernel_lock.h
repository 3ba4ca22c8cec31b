// Internal: the plain lock of the kernel objects' own bookkeeping (waiter lists, a
// waiting thread's grant, the record pool), known to clang's thread-safety analysis.
//
// Not re-entrant. Every section it guards is a few pointer or integer updates and never
// blocks, so holders keep it for well under a microsecond. Hold it for a block with
// KernelLock::Hold.
#pragma once

#include <mutex>

#include "thread_annotations.h"

namespace platform {

class CAPABILITY("mutex") KernelLock {
 public:
  KernelLock() = default;
  KernelLock(const KernelLock&) = delete;
  KernelLock& operator=(const KernelLock&) = delete;

  void Lock() ACQUIRE() { mutex.lock(); }
  void Unlock() RELEASE() { mutex.unlock(); }

  // Holds a KernelLock for the lifetime of a block; the lock must outlive it.
  class SCOPED_CAPABILITY Hold {
   public:
    explicit Hold(KernelLock& lock) ACQUIRE(lock) : held(lock) { held.Lock(); }
    ~Hold() RELEASE() { held.Unlock(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    KernelLock& held;
  };

 private:
  std::mutex mutex;
};

}  // namespace platform
