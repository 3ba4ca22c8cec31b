// Shared fixture of the framework tests: every test must end with as many live module
// objects as it started with, and with no platform or allocation fault left armed.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "foundation/media_type_value.h"
#include "support/fault_free_test.h"
#include "support/make_type.h"
#include "support/peer_pin.h"
#include "support/scripted_pin.h"
#include "support/test_filter.h"

namespace streampull {

using FrameworkTest = FaultFreeTest;

// A complete type (major and format type set): Connect tries it alone.
inline MediaTypeValue CompleteType() { return MakeType(MEDIATYPE_Stream, GUID_NULL, FORMAT_None); }

// Connects `pin` (an output pin) to `peer` with a complete type; both sides then hold a
// reference on each other until DisconnectBoth.
inline void ConnectPin(ScriptedPin& pin, PeerPin& peer) {
  MediaTypeValue type = CompleteType();
  ASSERT_EQ(pin.Connect(&peer, type.Get()), S_OK);
}

inline void DisconnectBoth(ScriptedPin& pin, PeerPin& peer) {
  EXPECT_EQ(pin.Disconnect(), S_OK);
  EXPECT_EQ(peer.Disconnect(), S_OK);
}

inline std::basic_string<WCHAR> Text(const WCHAR* text) {
  return text != nullptr ? text : OLESTR("(null)");
}

// A filter with one output pin ("Pin0"), held by the test for its whole length; at the
// end only the test's own reference on the filter may be left.
class OnePinFilterTest : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    filter = TestFilter::Create(1);
    held = TestFilter::Hold(filter);
  }
  void TearDown() override {
    EXPECT_EQ(filter->ReferenceCount(), 1) << "a reference on the filter was kept";
    held.Reset();
    FrameworkTest::TearDown();
  }

  ScriptedPin& pin() { return filter->Pin(0); }

  TestFilter* filter = nullptr;
  ComPtr<IBaseFilter> held;
};

}  // namespace streampull
