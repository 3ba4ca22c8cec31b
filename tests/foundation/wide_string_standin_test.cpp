// The wide-string helpers when task memory runs out (the stand-in's forced failures), and
// with texts of 2^31 units and more (made by mapping one chunk of memory many times over,
// with Linux's calls).
#include <gtest/gtest.h>
#include <objbase.h>
#include <platform_test_controls.h>

#include <cstdint>
#include <string>

#include "foundation/wide_string.h"
#include "support/allocation_hooks.h"
#include "support/huge_wide_text.h"

SP_DEFINE_ALLOCATION_HOOKS()

namespace streampull {

namespace {

typedef std::basic_string<WCHAR> Wide;

Wide Held(const WideString& text) { return text.Get() != nullptr ? Wide(text.Get()) : Wide(); }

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

// Texts of 2^31 units and more are counted whole: a copy that cannot be made (here:
// refused by the allocator) is a status, with the text held before kept, never an
// exception out of the copy and never a cut, unterminated copy.
TEST(WideString, AssignCountsTextsOf2To31UnitsAndMoreWhole) {
  const uint64_t kUnitCounts[] = {uint64_t{1} << 31, (uint64_t{1} << 32) + 3};
  for (const uint64_t count : kUnitCounts) {
    SCOPED_TRACE(count);
    // A 32-bit process cannot hold the longer text at all.
    if (count > SIZE_MAX) GTEST_SKIP() << "more units than this process can address";
    const size_t units = static_cast<size_t>(count);
    HugeWideText huge(units, 'n');
    if (huge.Get() == nullptr) GTEST_SKIP() << "no huge text here (see huge_wide_text.h)";
    WideString name;
    ASSERT_EQ(name.Assign(OLESTR("Output")), S_OK);
    allocation_hooks::FailAbove(size_t{1} << 30);
    HRESULT status = E_FAIL;
    EXPECT_NO_THROW(status = name.Assign(huge.Get()));
    allocation_hooks::Reset();
    EXPECT_EQ(status, E_OUTOFMEMORY);
    EXPECT_EQ(Held(name), Wide(OLESTR("Output")));
  }
}

}  // namespace

}  // namespace streampull
