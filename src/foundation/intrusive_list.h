// IntrusiveList: a doubly linked list of nodes that carry their own links.
//
// `Node` has two public members, `Node* prev` and `Node* next`, which the list alone
// writes while the node is in it. The list links nodes but neither allocates nor frees
// one, so linking and unlinking cannot fail; whoever puts a node in owns it and must take
// it out (or drop the whole list) before freeing it. A node is in at most one list at a
// time through one pair of links. Not thread-safe: every user guards it with a lock of
// its own.
#pragma once

#include <windows.h>

namespace streampull {

template <typename Node>
class IntrusiveList {
 public:
  IntrusiveList() : head(nullptr), tail(nullptr), count(0) {}

  IntrusiveList(const IntrusiveList&) = delete;
  IntrusiveList& operator=(const IntrusiveList&) = delete;

  Node* Head() const { return head; }
  LONG Count() const { return count; }
  bool IsEmpty() const { return head == nullptr; }

  void LinkTail(Node* node) { LinkAfter(tail, node); }
  void LinkHead(Node* node) { LinkAfter(nullptr, node); }

  // Links `node` right after `before`, which is in this list, or first when it is null.
  void LinkAfter(Node* before, Node* node) {
    Node* after = before ? before->next : head;
    node->prev = before;
    node->next = after;
    if (before) {
      before->next = node;
    } else {
      head = node;
    }
    if (after) {
      after->prev = node;
    } else {
      tail = node;
    }
    ++count;
  }

  // Takes `node`, which must be in this list, out of it; its links are cleared.
  void Unlink(Node* node) {
    if (node->prev) {
      node->prev->next = node->next;
    } else {
      head = node->next;
    }
    if (node->next) {
      node->next->prev = node->prev;
    } else {
      tail = node->prev;
    }
    node->prev = nullptr;
    node->next = nullptr;
    --count;
  }

  // The first node, taken out; null when the list is empty.
  Node* UnlinkHead() {
    Node* node = head;
    if (node) Unlink(node);
    return node;
  }

 private:
  Node* head;
  Node* tail;
  LONG count;
};

}  // namespace streampull
