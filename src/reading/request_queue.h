// RequestQueue: a first-in first-out queue of ReadRequests linked through their `next`.
//
// The queue links requests but does not own them. Because the link lives in the request,
// appending needs no memory and cannot fail: a request moved between the engine's queues
// can never be lost for want of a list node. Not thread-safe; the engine guards its queues
// with its list lock.
#pragma once

#include <windows.h>

#include "reading/read_request.h"

class RequestQueue {
 public:
  RequestQueue() : head(nullptr), tail(nullptr), count(0) {}

  RequestQueue(const RequestQueue&) = delete;
  RequestQueue& operator=(const RequestQueue&) = delete;

  void AddTail(ReadRequest* request);
  // The oldest request, removed; null when empty.
  ReadRequest* RemoveHead();
  // Takes `request` out wherever it is; FALSE when it is not in the queue.
  BOOL Remove(ReadRequest* request);
  LONG GetCount() const { return count; }
  BOOL IsEmpty() const { return count == 0 ? TRUE : FALSE; }

 private:
  ReadRequest* head;
  ReadRequest* tail;
  LONG count;
};
