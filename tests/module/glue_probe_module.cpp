// A module built with the module's loader glue and an entry point that tells the host
// test every call it gets, so that the glue's calls can be observed.
#include "module/module_entry.h"

namespace streampull {

// Defined by the host test program.
extern "C" void RecordModuleCall(DWORD reason, HMODULE handle);

// Stands for DllMain's reasons in the record: a call of the probe's export.
const DWORD kExportCalled = 100;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  RecordModuleCall(reason, instance);
  return TRUE;
}

extern "C" __attribute__((visibility("default"))) void ProbeExport() {
  RecordModuleCall(kExportCalled, nullptr);
}

}  // namespace streampull
