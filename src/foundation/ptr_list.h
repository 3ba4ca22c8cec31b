// PtrList: a doubly linked list of object pointers that recycles its nodes.
//
// The list owns its nodes (those in the list and up to 10 spare ones kept for reuse) but
// never the objects they point to: it stores, returns and compares them by pointer only.
// It is not thread-safe; every user guards it with a lock of its own.
#pragma once

#include <windows.h>

#include "foundation/intrusive_list.h"

namespace streampull {

// One node of a PtrList, linked into the list or into its spare-node cache.
struct PtrListNode {
  PtrListNode* prev;
  PtrListNode* next;
  void* object;
};

// Opaque cursor into a PtrList: a node of the list, or null for "no position". Valid
// until its node is removed.
typedef PtrListNode* ListPosition;

class PtrList {
 public:
  PtrList();
  ~PtrList();

  PtrList(const PtrList&) = delete;
  PtrList& operator=(const PtrList&) = delete;

  // Appends `object`; null when no node could be allocated (the list is then unchanged).
  ListPosition AddTail(void* object);
  // Appends every object of `other`, in order; FALSE at the first append that fails (the
  // objects appended before it stay). `other` is not changed.
  BOOL AddTailList(PtrList& other);
  // Removes the first node; its object, or null when the list is empty.
  void* RemoveHead();
  // Removes the node at `position`; its object, or null when `position` is null.
  void* Remove(ListPosition position);
  // The first node holding exactly `object`, or null.
  ListPosition Find(void* object) const;
  // The object at `cursor`, moving `cursor` to the following node; null and no change
  // when `cursor` is null.
  void* GetNext(ListPosition& cursor) const;
  ListPosition GetHeadPosition() const { return nodes.Head(); }
  LONG GetCount() const { return nodes.Count(); }
  // Spare nodes held for reuse (0 to kSpareLimit).
  LONG GetSpareCount() const { return spares.Count(); }
  // Frees every node of the list; the spare nodes are left alone.
  void RemoveAll();

 private:
  static const LONG kSpareLimit = 10;

  IntrusiveList<PtrListNode> nodes;
  // Spare nodes, the most recently freed first.
  IntrusiveList<PtrListNode> spares;
};

}  // namespace streampull
