// Self-registration: the COM server keys under HKEY_CLASSES_ROOT and the filter mapper
// entries for every row of the class table. Keeps no state between calls; COM is
// initialised and uninitialised around the mapper work within each call.
//
// Every key name and name is formatted as ANSI text into a buffer of MAX_PATH bytes. The
// module's path is asked for (GetModuleFileNameW) and written (RegSetValueExW) in wide
// characters, so a folder name outside the ANSI code page is registered as it is; a path
// that has no wide form (on Linux, a file name that is not UTF-8) is refused with the
// status of GetModuleFileNameW. Unregistering does not ask for the path, so it works
// from any folder. Text that does not fit is refused with
// HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER) before anything is written, so that no
// cut or altered name or path ever reaches the registry.
#pragma once

#include <objbase.h>
#include <windows.h>

#include "registration/registration_action.h"

namespace streampull {

// Registers or unregisters every class of the class table: server keys first and mapper
// entries second when registering, the reverse when unregistering.
HRESULT RegisterModule(RegistrationAction action);

// The same for the current user only, without administrator rights: the server keys and
// the mapper entries go to HKEY_CURRENT_USER\Software\Classes (made when missing), by
// mapping HKEY_CLASSES_ROOT there with RegOverridePredefKey while they are written. The
// filter mapper is created before the mapping is made, and the mapping is undone
// (restored to the default) before returning, on every path. Unregistering when the
// user has no classes key is a success that changes nothing. The mapping is
// process-wide: a host that has mapped HKEY_CLASSES_ROOT itself finds it restored to the
// default afterwards (the system offers no way to ask for the current mapping).
HRESULT RegisterModuleForUser(RegistrationAction action);

// Writes (kRegister) or removes (kUnregister) the server keys of every class table row.
// Removing does not look at `modulePath`, which may then be null.
HRESULT RegisterServers(const WCHAR* modulePath, RegistrationAction action);

// Writes the class key "CLSID\{...}" with the class's name, its server kind subkey with
// the module path, and that subkey's "ThreadingModel" value.
HRESULT RegisterServer(CLSID classId, const WCHAR* name, const WCHAR* modulePath,
                       const WCHAR* threadingModel, const WCHAR* serverKind);

// Deletes subKey of parent with all its subkeys. A missing key is a success; an empty
// name is E_FAIL. Stops at the first subkey that cannot be opened or deleted, or that is
// still there after its deletion, and returns that failure, leaving the key and what
// remains under it in place.
HRESULT DeleteKeyTree(HKEY parent, const char* subKey);

}  // namespace streampull
