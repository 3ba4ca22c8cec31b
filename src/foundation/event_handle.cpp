#include "foundation/event_handle.h"

EventHandle::EventHandle(BOOL manualReset)
    : handle(CreateEventA(nullptr, manualReset, FALSE, nullptr)) {}

EventHandle::~EventHandle() {
  if (handle) CloseHandle(handle);
}

BOOL EventHandle::Set() { return handle ? SetEvent(handle) : FALSE; }

BOOL EventHandle::Reset() { return handle ? ResetEvent(handle) : FALSE; }

BOOL EventHandle::Wait(DWORD timeoutMs) {
  // A missing event can never be signalled; answering at once avoids handing the
  // platform a null handle.
  if (!handle) return FALSE;
  return WaitForSingleObject(handle, timeoutMs) == WAIT_OBJECT_0 ? TRUE : FALSE;
}
