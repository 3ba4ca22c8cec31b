// Internal: the pause points behind platform_test_controls.h.
//
// A pause point is a named step inside a platform call where a test can stop one thread,
// so that another thread's call runs in between: the interleavings that decide whether a
// signal is lost are then reached every time instead of once in many thousand runs.
// When no test has armed one, a pause point costs one relaxed load.
#pragma once

#include <atomic>

#include "platform_test_controls.h"

namespace platform {

// True while any pause point is armed; set by PlatformArmPause.
extern std::atomic<bool> pausesArmed;

// Stops the calling thread here if `point` is armed, until the test resumes it.
void PauseAt(PlatformPausePoint point);

inline void PausePoint(PlatformPausePoint point) {
  if (pausesArmed.load(std::memory_order_relaxed)) PauseAt(point);
}

}  // namespace platform
