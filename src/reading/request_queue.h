// RequestQueue: a first-in first-out queue of ReadRequests linked through their own
// `prev` and `next`.
//
// The queue links requests but does not own them. Because the links live in the request,
// appending needs no memory and cannot fail: a request moved between the engine's queues
// can never be lost for want of a list node. Not thread-safe; the engine guards its queues
// with its list lock.
#pragma once

#include <windows.h>

#include "foundation/intrusive_list.h"
#include "reading/read_request.h"

namespace streampull {

class RequestQueue {
 public:
  RequestQueue() = default;

  RequestQueue(const RequestQueue&) = delete;
  RequestQueue& operator=(const RequestQueue&) = delete;

  void AddTail(ReadRequest* request);
  // The oldest request, removed; null when empty.
  ReadRequest* RemoveHead();
  LONG GetCount() const { return requests.Count(); }
  BOOL IsEmpty() const { return requests.IsEmpty() ? TRUE : FALSE; }

 private:
  IntrusiveList<ReadRequest> requests;
};

}  // namespace streampull
