#include "reading/request_queue.h"

void RequestQueue::AddTail(ReadRequest* request) { requests.LinkTail(request); }

ReadRequest* RequestQueue::RemoveHead() { return requests.UnlinkHead(); }
