// Failure injection for tests: counters and one-shot forced failures per call kind.
#include "fault_points.h"

#include <atomic>

namespace {

// Call numbers count from 1 since the last reset. A pending failure is stored as the
// call number that must fail (0 = none) and cleared by the call that consumes it.
std::atomic<LONG> callCounts[kFaultCount];
std::atomic<LONG> failAtCall[kFaultCount];
std::atomic<LONG> totalCalls{0};
std::atomic<LONG> failAtTotal{0};

const DWORD kFailureCode[kFaultCount] = {ERROR_OUTOFMEMORY, ERROR_NOT_ENOUGH_MEMORY,
                                         ERROR_NO_SYSTEM_RESOURCES, ERROR_NO_SYSTEM_RESOURCES,
                                         ERROR_NO_SYSTEM_RESOURCES};
// The last error a forced failure leaves; kFailureCode until a test sets another.
std::atomic<DWORD> failureError[kFaultCount] = {
    {kFailureCode[0]}, {kFailureCode[1]}, {kFailureCode[2]}, {kFailureCode[3]}, {kFailureCode[4]}};

bool ValidKind(PlatformFault kind) { return kind >= 0 && kind < kFaultCount; }

// Consumes the pending failure if it names this call.
bool Consume(std::atomic<LONG>& failAt, LONG call) {
  LONG expected = call;
  return failAt.load(std::memory_order_relaxed) == call &&
         failAt.compare_exchange_strong(expected, 0);
}

}  // namespace

namespace platform {

bool ShouldFail(PlatformFault kind) {
  LONG call = callCounts[kind].fetch_add(1) + 1;
  LONG total = totalCalls.fetch_add(1) + 1;
  bool fail = Consume(failAtCall[kind], call);
  fail = Consume(failAtTotal, total) || fail;
  if (fail) SetLastError(failureError[kind].load());
  return fail;
}

}  // namespace platform

PLATFORM_API void PlatformFailNthCall(PlatformFault kind, LONG n) {
  if (!ValidKind(kind)) return;
  failAtCall[kind].store(n > 0 ? callCounts[kind].load() + n : 0);
}

PLATFORM_API void PlatformFailAnyNth(LONG n) {
  failAtTotal.store(n > 0 ? totalCalls.load() + n : 0);
}

PLATFORM_API LONG PlatformCallCount(PlatformFault kind) {
  return ValidKind(kind) ? callCounts[kind].load() : 0;
}

PLATFORM_API LONG PlatformTotalCallCount(void) { return totalCalls.load(); }

PLATFORM_API void PlatformSetFaultError(PlatformFault kind, DWORD error) {
  if (ValidKind(kind)) failureError[kind].store(error);
}

PLATFORM_API void PlatformResetFaults(void) {
  for (int kind = 0; kind < kFaultCount; ++kind) {
    failAtCall[kind].store(0);
    callCounts[kind].store(0);
    failureError[kind].store(kFailureCode[kind]);
  }
  failAtTotal.store(0);
  totalCalls.store(0);
}
