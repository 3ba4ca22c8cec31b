#include "foundation/ptr_list.h"

#include <new>

PtrList::PtrList()
    : head(nullptr), tail(nullptr), count(0), cacheLimit(10), cacheCount(0), cacheHead(nullptr) {}

PtrList::~PtrList() {
  RemoveAll();
  while (cacheHead) {
    PtrListNode* spare = cacheHead;
    cacheHead = spare->next;
    delete spare;
  }
  cacheCount = 0;
}

ListPosition PtrList::AddTail(void* object) {
  PtrListNode* node;
  if (cacheHead) {
    node = cacheHead;
    cacheHead = node->next;
    --cacheCount;
  } else {
    node = new (std::nothrow) PtrListNode;
    if (!node) return nullptr;
  }
  node->object = object;
  node->next = nullptr;
  node->prev = tail;
  if (tail) {
    tail->next = node;
  } else {
    head = node;
  }
  tail = node;
  ++count;
  return node;
}

BOOL PtrList::AddTailList(PtrList& other) {
  for (PtrListNode* node = other.head; node; node = node->next) {
    if (!AddTail(node->object)) return FALSE;
  }
  return TRUE;
}

void* PtrList::RemoveHead() { return Remove(head); }

void* PtrList::Remove(ListPosition position) {
  if (!position) return nullptr;
  PtrListNode* node = position;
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
  void* object = node->object;
  if (cacheCount < cacheLimit) {
    node->next = cacheHead;
    node->prev = nullptr;
    cacheHead = node;
    ++cacheCount;
  } else {
    delete node;
  }
  --count;
  return object;
}

ListPosition PtrList::Find(void* object) const {
  for (PtrListNode* node = head; node; node = node->next) {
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
  PtrListNode* node = head;
  while (node) {
    PtrListNode* next = node->next;
    delete node;
    node = next;
  }
  head = tail = nullptr;
  count = 0;
}
