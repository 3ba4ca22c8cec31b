/*
 * Forwards appending and removal of the oldest request to the intrusive list that links the
 * requests.
 */
#include "reading/request_queue.h"

namespace streampull {

void RequestQueue::AddTail(ReadRequest* request) { requests.LinkTail(request); }

ReadRequest* RequestQueue::RemoveHead() { return requests.UnlinkHead(); }

}  // namespace streampull
