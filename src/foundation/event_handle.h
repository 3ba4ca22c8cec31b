// EventHandle: an owned Win32 event, manual or automatic reset, created non-signalled.
//
// Owns its handle and closes it on destruction. When the event could not be created the
// handle is null: Set and Reset then do nothing and answer FALSE, Wait answers FALSE at
// once, so an owner never crashes on a missing event. Every operation may be called from
// any thread.
#pragma once

#include <windows.h>

class EventHandle {
 public:
  explicit EventHandle(BOOL manualReset);
  ~EventHandle();

  EventHandle(const EventHandle&) = delete;
  EventHandle& operator=(const EventHandle&) = delete;

  BOOL Set();
  BOOL Reset();
  // TRUE when the event was signalled within timeoutMs (or INFINITE).
  BOOL Wait(DWORD timeoutMs);
  // The raw handle (null when creation failed), for waits on several objects.
  HANDLE Handle() const { return handle; }

 private:
  HANDLE handle;
};
