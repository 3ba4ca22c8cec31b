// OwnedHandle closes every handle it takes over exactly once and never the value that
// owns nothing; KernelHandle closes a real kernel object.
#include "foundation/owned_handle.h"

#include <gtest/gtest.h>

#include <ostream>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/kernel_handle.h"
#include "support/row_name.h"

namespace streampull {

namespace {

// Handles are small numbers, 0 owns nothing; Close notes each handle it is given.
std::vector<int> closed;

// These traits let OwnedHandle run on plain ints. Close only appends to `closed`, so each case can
// compare the exact order of closes with its row.
struct RecordingTraits {
  using Type = int;
  // 0 is the value that owns nothing. No case expects it to reach Close: the default Handle in
  // EmptyClosesNothing leaves `closed` empty.
  static int Invalid() { return 0; }
  static void Close(int handle) { closed.push_back(handle); }
};
using Handle = OwnedHandle<RecordingTraits>;

// OwnedHandle is move-only and its moves are noexcept, so a handle always has exactly one owner
// that will close it.
static_assert(!std::is_copy_constructible_v<Handle> && !std::is_copy_assignable_v<Handle>,
              "one owner: a handle never copies");
static_assert(std::is_nothrow_move_constructible_v<Handle> &&
                  std::is_nothrow_move_assignable_v<Handle>,
              "a handle moves");

struct HandleCase {
  const char* name;
  void (*steps)();               // what is done with handles; checks along the way
  std::vector<int> closedAtEnd;  // every Close, in order, once all handles are gone
};

// Each row's steps run inside a lambda, so every Handle it makes is destroyed before the test
// compares `closed` with closedAtEnd. For example, ResetClosesTheOldAndTakesTheNew sees {7} midway
// and {7, 8} once the handle holding 8 is gone.
const HandleCase kHandleCases[] = {
    {"EmptyClosesNothing", [] { EXPECT_FALSE(Handle()); }, {}},
    {"OwnedIsClosedWhenItGoes",
     [] {
       Handle handle(7);
       EXPECT_TRUE(handle);
       EXPECT_EQ(handle.Get(), 7);
     },
     {7}},
    {"ResetClosesTheOldAndTakesTheNew",
     [] {
       Handle handle(7);
       handle.Reset(8);
       // Reset closes the old value at once, not when the handle itself is destroyed.
       EXPECT_EQ(closed, std::vector<int>{7});
       EXPECT_EQ(handle.Get(), 8);
     },
     {7, 8}},
    {"ResetToNothing",
     [] {
       Handle handle(7);
       handle.Reset();
       EXPECT_FALSE(handle);
     },
     {7}},
    {"DetachHandsTheHandleOverUnclosed",
     [] {
       Handle handle(7);
       EXPECT_EQ(handle.Detach(), 7);
       EXPECT_FALSE(handle);
     },
     {}},
    {"ReceiveClosesTheOldAndIsFilledThrough",
     [] {
       // Receive closes 7 before handing out its slot, so after 9 is written through it only 7 is
       // closed. The 9 is closed later, when the handle goes.
       Handle handle(7);
       *handle.Receive() = 9;
       EXPECT_EQ(closed, std::vector<int>{7});
       EXPECT_EQ(handle.Get(), 9);
     },
     {7, 9}},
    {"MoveConstructionTransfers",
     [] {
       Handle from(7);
       Handle to(std::move(from));
       EXPECT_FALSE(from);
       EXPECT_EQ(to.Get(), 7);
     },
     {7}},
    {"MoveAssignmentClosesWhatTheTargetHeld",
     [] {
       Handle from(7);
       Handle to(8);
       // The target's 8 is closed first. `from` is left empty, so its destruction closes nothing,
       // and the row ends with {8, 7}.
       to = std::move(from);
       EXPECT_EQ(closed, std::vector<int>{8});
       EXPECT_FALSE(from);
       EXPECT_EQ(to.Get(), 7);
     },
     {8, 7}},
    {"SelfMoveKeepsTheHandle",
     [] {
       Handle handle(7);
       Handle& alias = handle;
       // Moving through an alias assigns a handle to itself. Afterwards it still holds 7, and 7 is
       // closed only once, when the handle goes.
       handle = std::move(alias);
       EXPECT_EQ(handle.Get(), 7);
     },
     {7}},
};

// gtest prints a parameter through this overload, so a failing row is reported by its name.
void PrintTo(const HandleCase& row, std::ostream* out) { *out << row.name; }

class OwnedHandleTest : public ::testing::TestWithParam<HandleCase> {};

TEST_P(OwnedHandleTest, ClosesEachHandleOnce) {
  // `closed` is one global shared by every row, so it is emptied before each row runs.
  closed.clear();
  GetParam().steps();
  EXPECT_EQ(closed, GetParam().closedAtEnd);
}

INSTANTIATE_TEST_SUITE_P(Cases, OwnedHandleTest, ::testing::ValuesIn(kHandleCases), RowName());

TEST(KernelHandle, ClosesTheKernelObject) {
  const HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  { KernelHandle owned(event); }
  // CloseHandle fails because the destructor in the inner scope has already closed the event.
  // Success here would mean the event was still open.
  EXPECT_FALSE(CloseHandle(event)) << "the handle was closed already";
}

}  // namespace

}  // namespace streampull
