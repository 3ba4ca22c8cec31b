#include "reading/request_queue.h"

void RequestQueue::AddTail(ReadRequest* request) {
  request->next = nullptr;
  if (tail) {
    tail->next = request;
  } else {
    head = request;
  }
  tail = request;
  ++count;
}

ReadRequest* RequestQueue::RemoveHead() {
  ReadRequest* request = head;
  if (!request) return nullptr;
  head = request->next;
  if (!head) tail = nullptr;
  request->next = nullptr;
  --count;
  return request;
}

BOOL RequestQueue::Remove(ReadRequest* request) {
  ReadRequest* previous = nullptr;
  for (ReadRequest* node = head; node; previous = node, node = node->next) {
    if (node != request) continue;
    if (previous) {
      previous->next = node->next;
    } else {
      head = node->next;
    }
    if (tail == node) tail = previous;
    node->next = nullptr;
    --count;
    return TRUE;
  }
  return FALSE;
}
