// Pause points for tests: arm one, stop the first thread that arrives, resume it.
//
// Both sides poll with a yield: only tests arm a point, a stop lasts as long as the
// test's next step, and no pause point is inside a lock.
#include "pause_points.h"

#include <sched.h>

namespace {

constexpr int kIdle = 0;
constexpr int kArmed = 1;
constexpr int kPaused = 2;
constexpr int kResumed = 3;

std::atomic<int> pauseStates[kPausePointCount];

bool ValidPoint(PlatformPausePoint point) { return point >= 0 && point < kPausePointCount; }

void UpdateArmed() {
  bool armed = false;
  for (const std::atomic<int>& state : pauseStates) armed = armed || state.load() == kArmed;
  platform::pausesArmed.store(armed, std::memory_order_relaxed);
}

}  // namespace

namespace platform {

std::atomic<bool> pausesArmed{false};

void PauseAt(PlatformPausePoint point) {
  int expected = kArmed;
  if (!pauseStates[point].compare_exchange_strong(expected, kPaused)) return;
  UpdateArmed();
  while (pauseStates[point].load() != kResumed) sched_yield();
  pauseStates[point].store(kIdle);
}

}  // namespace platform

PLATFORM_API void PlatformArmPause(PlatformPausePoint point) {
  if (!ValidPoint(point)) return;
  pauseStates[point].store(kArmed);
  platform::pausesArmed.store(true, std::memory_order_relaxed);
}

PLATFORM_API void PlatformAwaitPause(PlatformPausePoint point) {
  if (!ValidPoint(point)) return;
  while (pauseStates[point].load() != kPaused) sched_yield();
}

PLATFORM_API void PlatformResumePause(PlatformPausePoint point) {
  if (!ValidPoint(point)) return;
  int expected = kPaused;
  if (!pauseStates[point].compare_exchange_strong(expected, kResumed)) {
    expected = kArmed;  // nobody stopped there: disarm
    if (pauseStates[point].compare_exchange_strong(expected, kIdle)) UpdateArmed();
  }
}
