// WideString and the wide-string helpers.
#include "foundation/wide_string.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <string>
#include <utility>

#include "support/allocation_hooks.h"

namespace streampull {

namespace {

typedef std::basic_string<WCHAR> Wide;

Wide Repeat(WCHAR unit, size_t count) { return Wide(count, unit); }

TEST(WideLength, CountsUnitsBeforeTheTerminator) {
  EXPECT_EQ(WideLength(OLESTR("")), 0u);
  EXPECT_EQ(WideLength(OLESTR("Output")), 6u);
  const WCHAR embedded[] = {'a', 0, 'b', 0};
  // The count stops at the first terminator, so the 'b' after it is never reached.
  EXPECT_EQ(WideLength(embedded), 1u);
}

struct CopyCase {
  Wide text;
  size_t bound;
  Wide expected;  // what the target holds up to and including its terminator
};

TEST(WideCopyBounded, WritesAtMostBoundUnitsAndTerminates) {
  // The bound includes the terminator. Bound 1 leaves room only for the terminator, bound 3 on
  // "abc" gives "ab", and 200 'x' units with bound 128 keep 127.
  const CopyCase cases[] = {
      {OLESTR("abc"), 1, Wide()},
      {OLESTR("abc"), 3, OLESTR("ab")},
      {OLESTR("abc"), 4, OLESTR("abc")},
      {OLESTR("abc"), 128, OLESTR("abc")},
      {Repeat('x', 200), 128, Repeat('x', 127)},
      {Wide(), 5, Wide()},
  };
  for (const CopyCase& c : cases) {
    WCHAR target[256];
    // Every unit starts as '#', so a stray write past the terminator shows up in the check below.
    for (WCHAR& unit : target) unit = '#';
    EXPECT_EQ(WideCopyBounded(target, c.text.c_str(), c.bound), target);
    EXPECT_EQ(Wide(target), c.expected) << "bound " << c.bound;
    // The unit at expected.size() + 1 is the first one after the terminator, and it must still be
    // '#'.
    EXPECT_EQ(target[c.expected.size() + 1], '#') << "nothing written past the terminator";
  }
}

TEST(WideCopyBounded, BoundZeroWritesNothing) {
  WCHAR target[2] = {'#', '#'};
  // With bound 0 not even a terminator is written.
  WideCopyBounded(target, OLESTR("abc"), 0);
  EXPECT_EQ(target[0], '#');
}

TEST(WideCompare, ComparesUnsignedCodeUnits) {
  // A single unit 0xFFFF; read as a signed 16-bit value it would sort below 'a'.
  const WCHAR high[] = {0xFFFF, 0};
  const struct {
    const WCHAR* first;
    const WCHAR* second;
    int sign;
  } cases[] = {
      {OLESTR("Output"), OLESTR("Output"), 0},
      {OLESTR(""), OLESTR(""), 0},
      {OLESTR("Output"), OLESTR("Output1"), -1},
      {OLESTR("Output1"), OLESTR("Output"), 1},
      {OLESTR("a"), OLESTR("A"), 1},  // no case folding
      {high, OLESTR("a"), 1},         // 0xFFFF is above 'a', not negative
  };
  for (const auto& c : cases) {
    const int result = WideCompare(c.first, c.second);
    // Only the sign is checked here. The exact results below show the value is the difference of
    // the first unequal units: "ab" ends where "abc" has 'c', giving 0 - 'c'.
    EXPECT_EQ((result > 0) - (result < 0), c.sign);
  }
  EXPECT_EQ(WideCompare(OLESTR("ab"), OLESTR("abc")), -'c');
  EXPECT_EQ(WideCompare(high, OLESTR("a")), 0xFFFF - 'a');
}

TEST(DuplicateWideString, CopiesIntoTaskMemory) {
  WCHAR* copy = nullptr;
  // The copy lives in task memory, so the test frees it with CoTaskMemFree.
  ASSERT_EQ(DuplicateWideString(OLESTR("Korvane"), &copy), S_OK);
  EXPECT_EQ(Wide(copy), Wide(OLESTR("Korvane")));
  CoTaskMemFree(copy);

  ASSERT_EQ(DuplicateWideString(OLESTR(""), &copy), S_OK);
  EXPECT_EQ(copy[0], 0);
  CoTaskMemFree(copy);

  // A null out pointer is refused with E_POINTER.
  EXPECT_EQ(DuplicateWideString(OLESTR("x"), nullptr), E_POINTER);
}

// A null text is read as an empty string, so comparisons never build a string from null.
Wide Held(const WideString& text) { return text.Get() != nullptr ? Wide(text.Get()) : Wide(); }

TEST(WideString, AssignCopiesAndAFailedCopyKeepsTheTextHeld) {
  WideString name;
  EXPECT_EQ(name.Get(), nullptr);
  const WCHAR source[] = OLESTR("Output");
  ASSERT_EQ(name.Assign(source), S_OK);
  EXPECT_NE(name.Get(), source) << "a copy of its own";
  EXPECT_EQ(Held(name), Wide(source));

  // The next allocation is forced to fail. Assign reports E_OUTOFMEMORY, and "Output" is still
  // held.
  allocation_hooks::FailNth(1);
  EXPECT_EQ(name.Assign(OLESTR("Other")), E_OUTOFMEMORY);
  EXPECT_EQ(Held(name), Wide(source));

  // The pointer passed in is the object's own buffer, and the text comes out unchanged.
  ASSERT_EQ(name.Assign(name.Get()), S_OK) << "its own text";
  EXPECT_EQ(Held(name), Wide(source));
  // A null source leaves nothing held and is still S_OK.
  ASSERT_EQ(name.Assign(nullptr), S_OK);
  EXPECT_EQ(name.Get(), nullptr);
  ASSERT_EQ(name.Assign(OLESTR("x")), S_OK);
  name.Clear();
  EXPECT_EQ(name.Get(), nullptr);
}

TEST(WideString, MovesTheTextWithoutCopying) {
  WideString first;
  ASSERT_EQ(first.Assign(OLESTR("Stream")), S_OK);
  const WCHAR* text = first.Get();
  // Counting restarts here, so the final Count of 0 covers only the move construction and the move
  // assignment. The same buffer pointer travels from object to object.
  allocation_hooks::Reset();
  WideString second(std::move(first));
  EXPECT_EQ(second.Get(), text);
  EXPECT_EQ(first.Get(), nullptr);
  WideString third;
  ASSERT_EQ(third.Assign(OLESTR("old")), S_OK);
  allocation_hooks::Reset();
  third = std::move(second);
  EXPECT_EQ(third.Get(), text);
  EXPECT_EQ(second.Get(), nullptr);
  EXPECT_EQ(allocation_hooks::Count(), 0);
}

TEST(WideString, CopyToTaskMemory) {
  WideString name;
  // `copy` starts non-null, so the test can see that CopyToTaskMemory writes null when nothing is
  // held.
  WCHAR* copy = reinterpret_cast<WCHAR*>(&copy);
  ASSERT_EQ(name.CopyToTaskMemory(&copy), S_OK);
  EXPECT_EQ(copy, nullptr) << "no text, no copy";

  ASSERT_EQ(name.Assign(OLESTR("Korvane")), S_OK);
  ASSERT_EQ(name.CopyToTaskMemory(&copy), S_OK);
  EXPECT_NE(copy, name.Get());
  EXPECT_EQ(Wide(copy), Wide(OLESTR("Korvane")));
  CoTaskMemFree(copy);

  EXPECT_EQ(name.CopyToTaskMemory(nullptr), E_POINTER);
}

}  // namespace

}  // namespace streampull
