// Self-registration: the COM server keys and the filter mapper entries for every row of
// the class table, for the whole machine (HKEY_LOCAL_MACHINE\Software\Classes) or for the
// current user (HKEY_CURRENT_USER\Software\Classes). Each hive is written directly, never
// through the merged HKEY_CLASSES_ROOT: through it a write goes to the user's key where the
// user has one, so a machine-wide registration made after a per-user one would land in
// the user's keys, and a machine-wide removal would remove the user's. Keeps no state
// between calls; COM is initialised and uninitialised around the mapper work within each
// call.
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

#include "foundation/crit_lock.h"
#include "registration/registration_action.h"

namespace streampull {

// Module-wide state: held while HKEY_CLASSES_ROOT is mapped to one hive's classes for the
// filter mapper (see RegisterModuleIn), so that the module's registrations on several
// threads take turns at the mapping. Taken after no other lock, and nothing is called
// under it but the registry and the mapper.
extern CritLock classesRootMappingLock;

// Registers or unregisters every class of the class table in `hive`'s classes
// (HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER, below Software\Classes; made when missing on
// registering): server keys first and mapper entries second when registering, the reverse
// when unregistering. Unregistering when the hive has no classes key is a success that
// changes nothing. The other hive is never read or written.
//
// The filter mapper writes through HKEY_CLASSES_ROOT and takes no key, so for its calls,
// and only for them, HKEY_CLASSES_ROOT is mapped to the hive's classes with
// RegOverridePredefKey, under classesRootMappingLock, and restored to the default before
// the lock is released, on every path. The mapper is created before the mapping and
// released after it. What the mapping costs: it is process-wide, so while the mapper
// works (a few registry writes), other threads of the host that use HKEY_CLASSES_ROOT
// see that hive's classes instead of the merged view; the lock makes the module's own
// registrations take turns, but nothing else in the process knows of it (nor does
// another module that maps the root); and a host that had mapped HKEY_CLASSES_ROOT
// itself finds it restored to the default afterwards (the system offers no way to ask
// for the current mapping).
HRESULT RegisterModuleIn(HKEY hive, RegistrationAction action);

// RegisterModuleIn for HKEY_LOCAL_MACHINE: DllRegisterServer, DllUnregisterServer.
HRESULT RegisterModule(RegistrationAction action);

// RegisterModuleIn for HKEY_CURRENT_USER, without administrator rights: DllInstall "user".
HRESULT RegisterModuleForUser(RegistrationAction action);

// Writes (kRegister) or removes (kUnregister) the server keys of every class table row
// below `classes`, an open classes key of one hive. Removing does not look at
// `modulePath`, which may then be null.
HRESULT RegisterServers(HKEY classes, const WCHAR* modulePath, RegistrationAction action);

// Writes the class key "CLSID\{...}" below `classes` with the class's name, its server
// kind subkey with the module path, and that subkey's "ThreadingModel" value.
HRESULT RegisterServer(HKEY classes, CLSID classId, const WCHAR* name, const WCHAR* modulePath,
                       const WCHAR* threadingModel, const WCHAR* serverKind);

// Deletes subKey of parent with all its subkeys. A missing key is a success; an empty
// name is E_FAIL. Stops at the first subkey that cannot be opened or deleted, or that is
// still there after its deletion, and returns that failure, leaving the key and what
// remains under it in place.
HRESULT DeleteKeyTree(HKEY parent, const char* subKey);

}  // namespace streampull
