// FaultFreeTest: the base fixture of tests that arm forced failures. Every test starts and
// ends with no failure armed, neither at the platform's fault points
// (platform_faults.h) nor in the counted allocations (allocation_hooks.h), and with their
// counts zeroed; and it must end with as many live module objects as it started with.
// A derived fixture that holds module objects gives them back before calling TearDown.
#pragma once

#include <gtest/gtest.h>

#include "foundation/counted_object.h"
#include "support/allocation_hooks.h"
#include "support/platform_faults.h"

namespace streampull {

class FaultFreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearFaults();
    liveAtStart = LiveObjectCount;
  }
  void TearDown() override {
    ClearFaults();
    EXPECT_EQ(LiveObjectCount, liveAtStart) << "a module object outlived the test";
  }

  // Disarms every forced failure and zeroes the counts.
  static void ClearFaults() {
    ResetPlatformFaults();
    allocation_hooks::Reset();
  }

 private:
  LONG liveAtStart = 0;
};

}  // namespace streampull
