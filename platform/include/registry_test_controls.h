// Controls of the platform registry and COM activation for tests and hosts (not an SDK
// header). All functions are thread-safe.
//
// Pointing the registry at a file: either set the environment variable
// SP_REGISTRY_FILE to the file's path before the process first uses the registry, or
// call PlatformRegistryUseFile. Every process naming the same file shares one registry
// (see winreg.h for the guarantees), whatever name it uses: the name is resolved once,
// when it is given, to the file's absolute path without symbolic links (a link to a
// file not yet there is followed to where that file will be). Later changes of the
// current directory, and writes, which replace the file itself, leave links in place.
#pragma once

#include "objbase.h"

// Binds the registry to `path` (loaded at once; a missing or empty file is an empty
// registry), or with null / "" to a fresh, empty in-memory registry. Open keys keep
// their paths and see the new contents. Answers ERROR_REGISTRY_CORRUPT for a damaged
// file; the registry then stays bound to it and refuses every call until it is
// repaired or another file is chosen.
PLATFORM_API LONG WINAPI PlatformRegistryUseFile(LPCSTR path);

// Empties the registry (and rewrites its file). Not counted as a registry write.
PLATFORM_API LONG WINAPI PlatformRegistryClear(void);

// Registry writes made by this process so far. A registry write is one changing
// call: RegCreateKeyA, RegSetValueA, RegSetValueExA, RegDeleteKeyA, RegDeleteValueA,
// and each changing filter mapper method (RegisterFilter, RegisterPin,
// RegisterPinType, UnregisterFilter, UnregisterPin, CreateCategory). A call refused
// for its arguments before reaching the registry is not counted.
PLATFORM_API ULONG WINAPI PlatformRegistryWriteCount(void);

// Makes the nth next registry write (nth >= 1) fail with `error` (for example
// ERROR_ACCESS_DENIED) without changing anything; nth == 0 disarms. A mapper method
// reports the error as HRESULT_FROM_WIN32(error). The failure happens once.
PLATFORM_API void WINAPI PlatformRegistryFailWrite(ULONG nth, LONG error);

// Exit code of a process stopped by PlatformRegistryCrashBeforeRename.
#define PLATFORM_REGISTRY_CRASH_EXIT_CODE 86

// For crash tests in a child process: the next file-backed registry write ends the
// process with _exit(PLATFORM_REGISTRY_CRASH_EXIT_CODE) after writing the temporary file and
// before renaming it over the registry file.
PLATFORM_API void WINAPI PlatformRegistryCrashBeforeRename(BOOL enable);

// Makes CoCreateInstance answer REGDB_E_CLASSNOTREG for one of the built-in classes
// (CLSID_FilterMapper2, CLSID_FilterMapper) while `disabled` is TRUE, as on a system
// without that mapper.
PLATFORM_API void WINAPI PlatformComDisableBuiltinClass(REFCLSID clsid, BOOL disabled);

// Number of in-process server modules that CoCreateInstance has loaded and
// CoFreeUnusedLibraries has not yet unloaded.
PLATFORM_API ULONG WINAPI PlatformComLoadedModuleCount(void);
