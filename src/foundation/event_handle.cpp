#include "foundation/event_handle.h"

namespace streampull {

EventHandle::EventHandle(BOOL manualReset)
    : handle(CreateEventA(nullptr, manualReset, FALSE, nullptr)) {}

BOOL EventHandle::Set() { return handle ? SetEvent(handle.Get()) : FALSE; }

BOOL EventHandle::Reset() { return handle ? ResetEvent(handle.Get()) : FALSE; }

BOOL EventHandle::Wait(DWORD timeoutMs) {
  // A missing event can never be signalled; answering at once avoids handing the
  // platform a null handle.
  if (!handle) return FALSE;
  return WaitForSingleObject(handle.Get(), timeoutMs) == WAIT_OBJECT_0 ? TRUE : FALSE;
}

}  // namespace streampull
