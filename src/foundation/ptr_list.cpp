/*
 * Keeps two intrusive lists of the same node type: `nodes` holds the stored pointers and `spares`
 * holds freed nodes for reuse. Remove moves a node from one to the other, and AddTail takes a
 * spare before it allocates. RemoveAll and the destructor delete nodes outright instead of
 * recycling them.
 */
#include "foundation/ptr_list.h"

#include <new>

namespace streampull {

PtrList::PtrList() = default;

PtrList::~PtrList() {
  RemoveAll();
  while (PtrListNode* spare = spares.UnlinkHead()) delete spare;
}

ListPosition PtrList::AddTail(void* object) {
  // Reusing a spare means an append after a removal never allocates and cannot fail.
  PtrListNode* node = spares.UnlinkHead();
  if (!node) {
    node = new (std::nothrow) PtrListNode;
    if (!node) return nullptr;
  }
  node->object = object;
  nodes.LinkTail(node);
  return node;
}

BOOL PtrList::AddTailList(PtrList& other) {
  for (PtrListNode* node = other.nodes.Head(); node; node = node->next) {
    if (!AddTail(node->object)) return FALSE;
  }
  return TRUE;
}

void* PtrList::RemoveHead() { return Remove(nodes.Head()); }

void* PtrList::Remove(ListPosition position) {
  if (!position) return nullptr;
  PtrListNode* node = position;
  nodes.Unlink(node);
  void* object = node->object;
  // Example: with 10 spares already held, the next freed node is deleted, so the cache never grows
  // past kSpareLimit.
  if (spares.Count() < kSpareLimit) {
    spares.LinkHead(node);
  } else {
    delete node;
  }
  return object;
}

ListPosition PtrList::Find(void* object) const {
  for (PtrListNode* node = nodes.Head(); node; node = node->next) {
    if (node->object == object) return node;
  }
  return nullptr;
}

void* PtrList::GetNext(ListPosition& cursor) const {
  if (!cursor) return nullptr;
  void* object = cursor->object;
  cursor = cursor->next;
  return object;
}

void PtrList::RemoveAll() {
  while (PtrListNode* node = nodes.UnlinkHead()) delete node;
}

}  // namespace streampull
