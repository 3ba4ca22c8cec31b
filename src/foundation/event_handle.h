// EventHandle: an owned Win32 event, manual or automatic reset, created non-signalled.
//
// Owns its handle (a KernelHandle) and closes it on destruction; it moves with its owner
// and never copies. When the event could not be created the handle is null: Set and
// Reset then do nothing and answer FALSE, Wait answers FALSE at once, so an owner never
// crashes on a missing event. Every operation may be called from any thread.
#pragma once

#include <windows.h>

#include "foundation/kernel_handle.h"

namespace streampull {

class EventHandle {
 public:
  explicit EventHandle(BOOL manualReset);

  BOOL Set();
  BOOL Reset();
  // TRUE when the event was signalled within timeoutMs (or INFINITE).
  BOOL Wait(DWORD timeoutMs);
  // The raw handle (null when creation failed), for waits on several objects.
  HANDLE Handle() const { return handle.Get(); }

 private:
  KernelHandle handle;
};

}  // namespace streampull
