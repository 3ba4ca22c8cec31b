// Loader glue for the shared-object build of the module (Linux). The Windows loader
// calls DllMain itself; the dynamic linker does not, so this file does its part: when
// the module is loaded, before any export can be called, DllMain runs with
// DLL_PROCESS_ATTACH and the module's handle, and when the module is unloaded, with
// DLL_PROCESS_DETACH. The handle is the module's load address, as on Windows; the
// platform's GetModuleFileNameA maps it back to the module's file.
//
// This is the module's only piece of system-specific code; it is built into the Linux
// module only.
#include <dlfcn.h>

#include "module/module_entry.h"

namespace streampull {

namespace {

const char anchor = 0;

HMODULE OwnModuleHandle() {
  Dl_info info;
  if (dladdr(&anchor, &info) == 0 || info.dli_fbase == nullptr) return nullptr;
  return static_cast<HMODULE>(info.dli_fbase);
}

__attribute__((constructor)) void AttachModule() {
  DllMain(OwnModuleHandle(), DLL_PROCESS_ATTACH, nullptr);
}

__attribute__((destructor)) void DetachModule() {
  DllMain(OwnModuleHandle(), DLL_PROCESS_DETACH, nullptr);
}

}  // namespace

}  // namespace streampull
