// RegistryKey: an owned open registry key, closed with RegCloseKey; null owns nothing.
#pragma once

#include <windows.h>

#include "foundation/owned_handle.h"

namespace streampull {

struct RegistryKeyTraits {
  using Type = HKEY;
  static HKEY Invalid() { return nullptr; }
  static void Close(HKEY key) { RegCloseKey(key); }
};

using RegistryKey = OwnedHandle<RegistryKeyTraits>;

}  // namespace streampull
