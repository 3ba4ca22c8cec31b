// KernelHandle: an owned handle of a kernel object (event, semaphore, thread), closed with
// CloseHandle; null owns nothing, which is what the creating calls return on failure.
#pragma once

#include <windows.h>

#include "foundation/owned_handle.h"

namespace streampull {

struct KernelHandleTraits {
  using Type = HANDLE;
  static HANDLE Invalid() { return nullptr; }
  static void Close(HANDLE handle) { CloseHandle(handle); }
};

using KernelHandle = OwnedHandle<KernelHandleTraits>;

}  // namespace streampull
