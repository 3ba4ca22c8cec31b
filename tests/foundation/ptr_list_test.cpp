// PtrList: order, removal, lookup, the spare-node cache and allocation failure.
#include "foundation/ptr_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/allocation_hooks.h"

// This installs the allocation hooks that Count, FailNth and Reset act on in these tests.
SP_DEFINE_ALLOCATION_HOOKS()

namespace streampull {

namespace {

// Only the addresses of these ints are used, as distinct item pointers; the list stores and
// compares them.
int items[16];

void* Item(int i) { return &items[i]; }

// GetNext returns the item at the cursor and moves the cursor on. It becomes null after the tail,
// which ends the loop.
std::vector<void*> Contents(const PtrList& list) {
  std::vector<void*> result;
  ListPosition cursor = list.GetHeadPosition();
  while (cursor) result.push_back(list.GetNext(cursor));
  return result;
}

class PtrListTest : public ::testing::Test {
 protected:
  // Counts and pending forced failures are cleared around each test, so Count starts at zero and a
  // leftover FailNth cannot hit the next test.
  void SetUp() override { allocation_hooks::Reset(); }
  void TearDown() override { allocation_hooks::Reset(); }
  PtrList list;
};

TEST_F(PtrListTest, KeepsInsertionOrderAndUnlinksAnyNode) {
  EXPECT_EQ(list.RemoveHead(), nullptr) << "empty list";
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetSpareCount(), 0);

  ListPosition positions[4];
  for (int i = 0; i < 4; ++i) positions[i] = list.AddTail(Item(i));
  EXPECT_EQ(Contents(list), (std::vector<void*>{Item(0), Item(1), Item(2), Item(3)}));

  // Removal by position works for a middle node and for the tail. A null position returns null and
  // changes nothing.
  EXPECT_EQ(list.Remove(positions[1]), Item(1));  // middle
  EXPECT_EQ(list.Remove(positions[3]), Item(3));  // tail
  EXPECT_EQ(list.Remove(nullptr), nullptr);
  EXPECT_EQ(Contents(list), (std::vector<void*>{Item(0), Item(2)}));
  // The tail was removed above, so the new node must be linked after Item(2).
  list.AddTail(Item(4));  // appended after the new tail
  EXPECT_EQ(Contents(list), (std::vector<void*>{Item(0), Item(2), Item(4)}));
  EXPECT_EQ(list.RemoveHead(), Item(0));
  EXPECT_EQ(list.RemoveHead(), Item(2));
  EXPECT_EQ(list.RemoveHead(), Item(4));
  EXPECT_EQ(list.RemoveHead(), nullptr);
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetHeadPosition(), nullptr);
}

TEST_F(PtrListTest, FindAnswersTheFirstNodeHoldingThePointer) {
  list.AddTail(Item(1));
  ListPosition first = list.AddTail(Item(2));
  list.AddTail(Item(2));
  // Item(2) is held by two nodes, and Find answers the first one.
  EXPECT_EQ(list.Find(Item(2)), first);
  EXPECT_EQ(list.Find(Item(9)), nullptr);
  ListPosition none = nullptr;
  // A null cursor yields null and stays null.
  EXPECT_EQ(list.GetNext(none), nullptr);
  EXPECT_EQ(none, nullptr);
}

// At most ten removed nodes are kept spare: removing 12 keeps 10 and frees 2. Re-adding 10 items
// takes all of them from the cache with no allocation, and the eleventh allocates, so Count goes
// from 12 to 13.
TEST_F(PtrListTest, KeepsTenSpareNodesAndReusesThem) {
  for (int i = 0; i < 12; ++i) list.AddTail(Item(i));
  EXPECT_EQ(allocation_hooks::Count(), 12);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(list.RemoveHead(), Item(i));
  EXPECT_EQ(list.GetSpareCount(), 10);

  for (int i = 0; i < 10; ++i) list.AddTail(Item(i));
  EXPECT_EQ(allocation_hooks::Count(), 12) << "spare nodes are reused";
  EXPECT_EQ(list.GetSpareCount(), 0);
  list.AddTail(Item(10));
  EXPECT_EQ(allocation_hooks::Count(), 13);
}

TEST_F(PtrListTest, RemoveAllFreesNodesAndKeepsTheSpareOnes) {
  for (int i = 0; i < 5; ++i) list.AddTail(Item(i));
  list.RemoveHead();
  list.RemoveHead();
  ASSERT_EQ(list.GetSpareCount(), 2);
  // RemoveAll frees the three nodes still linked rather than caching them, so the spare count
  // stays 2.
  list.RemoveAll();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetHeadPosition(), nullptr);
  EXPECT_EQ(list.GetSpareCount(), 2);
  list.AddTail(Item(7));  // the list works on after RemoveAll
  EXPECT_EQ(Contents(list), (std::vector<void*>{Item(7)}));
}

TEST_F(PtrListTest, FailedNodeAllocationLeavesTheListUnchanged) {
  list.AddTail(Item(0));
  // Nothing has been removed, so there are no spare nodes and AddTail has to allocate. The next
  // allocation is forced to fail, and AddTail returns null.
  allocation_hooks::FailNth(1);
  EXPECT_EQ(list.AddTail(Item(1)), nullptr);
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_EQ(Contents(list), (std::vector<void*>{Item(0)}));
  EXPECT_NE(list.AddTail(Item(2)), nullptr);
  EXPECT_EQ(Contents(list), (std::vector<void*>{Item(0), Item(2)}));
}

TEST_F(PtrListTest, AddTailListAppendsInOrderAndStopsAtTheFirstFailure) {
  PtrList other;
  for (int i = 0; i < 3; ++i) other.AddTail(Item(i));
  list.AddTail(Item(9));
  EXPECT_TRUE(list.AddTailList(other));
  EXPECT_EQ(Contents(list), (std::vector<void*>{Item(9), Item(0), Item(1), Item(2)}));
  EXPECT_EQ(other.GetCount(), 3) << "the source list is not changed";

  PtrList partial;
  // `partial` starts empty with no spares, so each copied item allocates. The third allocation
  // fails, which leaves two items appended and AddTailList returning false.
  allocation_hooks::FailNth(3);
  EXPECT_FALSE(partial.AddTailList(other));
  EXPECT_EQ(Contents(partial), (std::vector<void*>{Item(0), Item(1)}));
}

}  // namespace

}  // namespace streampull
