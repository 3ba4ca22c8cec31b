// IntrusiveList: nodes linked at either end and unlinked from anywhere keep both
// directions of the chain, the ends and the count consistent.
#include "foundation/intrusive_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace streampull {

namespace {

struct Node {
  int id;
  Node* prev;
  Node* next;
};

// The ids front to back, after checking that walking back from the last node gives
// the same nodes in reverse and that the count matches.
std::vector<int> Ids(const IntrusiveList<Node>& list) {
  std::vector<int> forward;
  Node* last = nullptr;
  for (Node* node = list.Head(); node; node = node->next) {
    EXPECT_EQ(node->prev, last) << "node " << node->id;
    forward.push_back(node->id);
    last = node;
  }
  EXPECT_EQ(static_cast<LONG>(forward.size()), list.Count());
  EXPECT_EQ(list.IsEmpty(), forward.empty());
  return forward;
}

TEST(IntrusiveList, LinksAtBothEndsAndUnlinksFromAnywhere) {
  Node nodes[5] = {{0, nullptr, nullptr},
                   {1, nullptr, nullptr},
                   {2, nullptr, nullptr},
                   {3, nullptr, nullptr},
                   {4, nullptr, nullptr}};
  IntrusiveList<Node> list;
  EXPECT_EQ(list.UnlinkHead(), nullptr);
  list.LinkTail(&nodes[2]);
  list.LinkHead(&nodes[1]);
  list.LinkTail(&nodes[3]);
  list.LinkHead(&nodes[0]);
  list.LinkAfter(&nodes[3], &nodes[4]);  // after the tail: the new tail
  EXPECT_EQ(Ids(list), (std::vector<int>{0, 1, 2, 3, 4}));

  struct Step {
    int unlink;
    std::vector<int> left;
  } steps[] = {
      {1, {0, 2, 3, 4}},  // a node linked at the head, now in the middle
      {4, {0, 2, 3}},     // the tail
      {0, {2, 3}},        // the head
  };
  for (const Step& step : steps) {
    list.Unlink(&nodes[step.unlink]);
    EXPECT_EQ(nodes[step.unlink].prev, nullptr);
    EXPECT_EQ(nodes[step.unlink].next, nullptr);
    EXPECT_EQ(Ids(list), step.left) << "after unlinking " << step.unlink;
  }
  list.LinkTail(&nodes[4]);  // appended after the tail left by the unlinks
  EXPECT_EQ(Ids(list), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(list.UnlinkHead(), &nodes[2]);
  EXPECT_EQ(list.UnlinkHead(), &nodes[3]);
  EXPECT_EQ(list.UnlinkHead(), &nodes[4]);
  EXPECT_EQ(Ids(list), std::vector<int>{});
}

}  // namespace

}  // namespace streampull
