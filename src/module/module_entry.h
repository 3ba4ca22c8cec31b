// The module's entry points and its module-wide state.
//
// moduleHandle is written once, by DllMain at process attach, before any export can be
// called, and only read afterwards. serverLockCount changes only through interlocked
// operations (IClassFactory::LockServer); while it is positive, each lock also counts in
// LiveObjectCount, the one counter DllCanUnloadNow reads.
#pragma once

#include <objbase.h>
#include <windows.h>

namespace streampull {

// The module's own handle, recorded at process attach; self-registration asks for the
// module's file name with it.
extern HMODULE moduleHandle;

// Raised and lowered by IClassFactory::LockServer; a positive count keeps the module loaded.
extern LONG serverLockCount;

// Calls the init routine of every class table row that has one, in table order.
void RunInitRoutines(BOOL loading);

}  // namespace streampull

// Entry point the loader calls at process attach and detach.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

// COM server exports.
STDAPI DllGetClassObject(REFCLSID classId, REFIID iid, LPVOID* object);
STDAPI DllCanUnloadNow(void);
STDAPI DllRegisterServer(void);
STDAPI DllUnregisterServer(void);
// regsvr32 /n /i:CMDLINE calls DllInstall(TRUE, CMDLINE), /u /n /i:CMDLINE calls
// DllInstall(FALSE, CMDLINE). CMDLINE (ASCII letters in any case) "user": register or
// unregister for the current user only; null, empty or "machine": the same as
// DllRegisterServer or DllUnregisterServer; anything else: E_INVALIDARG, nothing done.
STDAPI DllInstall(BOOL install, LPCWSTR commandLine);
