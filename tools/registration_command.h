// The `register`, `unregister` and `info` commands: run the module's DllRegisterServer
// or DllUnregisterServer, and show what the registry and the filter mapper hold for the
// filter (class key, server path, threading model, merit, pins, media types). Each says
// first which registry it used.
#pragma once

#include <string>

#include "registry_location.h"

namespace streampull_tool {

enum class RegistrationAction { kRegister, kUnregister };

// Whose classes a registration changes: the machine's (DllRegisterServer and
// DllUnregisterServer, administrator rights on Windows) or the current user's only
// (DllInstall with "user", as regsvr32 /n /i:user calls it).
enum class RegistrationScope { kMachine, kUser };

// Loads the module at `modulePath` and calls its DllRegisterServer (kRegister) or
// DllUnregisterServer (kUnregister), or for kUser its DllInstall with "user", with the
// process's registry at `registry`; prints the result, then what `info` prints (after
// kRegister) or whether the class key is gone (after kUnregister).
int RunRegistration(const std::string& modulePath, RegistrationAction action,
                    RegistrationScope scope, const RegistryLocation& registry);

// Prints the filter's class key and filter mapper entry; exit code kExitNotRegistered
// when the class key is missing.
int RunInfo(const RegistryLocation& registry);

// The module file registered for the filter's class in the registry the process uses,
// or empty when none is.
std::string RegisteredServer();

}  // namespace streampull_tool
