// The wide-string helpers when task memory runs out (the stand-in's forced failures).
#include <gtest/gtest.h>
#include <objbase.h>
#include <platform_test_controls.h>

#include "foundation/wide_string.h"

namespace {

TEST(DuplicateWideString, ReportsExhaustedTaskMemory) {
  PlatformResetFaults();
  PlatformFailNthCall(kFaultTaskMemory, 1);
  WCHAR* copy = reinterpret_cast<WCHAR*>(&copy);
  EXPECT_EQ(DuplicateWideString(OLESTR("x"), &copy), E_OUTOFMEMORY);
  EXPECT_EQ(copy, nullptr);
  PlatformResetFaults();
}

TEST(WideString, CopyToTaskMemoryReportsExhaustedTaskMemory) {
  WideString name;
  ASSERT_EQ(name.Assign(OLESTR("Korvane")), S_OK);
  PlatformResetFaults();
  PlatformFailNthCall(kFaultTaskMemory, 1);
  WCHAR* copy = reinterpret_cast<WCHAR*>(&copy);
  EXPECT_EQ(name.CopyToTaskMemory(&copy), E_OUTOFMEMORY);
  EXPECT_EQ(copy, nullptr);
  PlatformResetFaults();
}

}  // namespace
