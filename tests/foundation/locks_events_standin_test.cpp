// EventHandle when the platform cannot create the event (the stand-in's forced failures).
#include <gtest/gtest.h>
#include <platform_test_controls.h>

#include "foundation/event_handle.h"

namespace streampull {

TEST(EventHandle, FailedCreationLeavesAHarmlessNullEvent) {
  PlatformResetFaults();
  PlatformFailNthCall(kFaultEvent, 1);
  {
    EventHandle event(TRUE);
    EXPECT_EQ(event.Handle(), nullptr);
    EXPECT_FALSE(event.Set());
    EXPECT_FALSE(event.Reset());
    EXPECT_FALSE(event.Wait(INFINITE)) << "a missing event is never signalled";
  }  // the destructor closes nothing
  PlatformResetFaults();
}

}  // namespace streampull
