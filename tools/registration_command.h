// The `register`, `unregister` and `info` commands: run the module's DllRegisterServer
// or DllUnregisterServer, and show what the registry and the filter mapper hold for the
// filter (class key, server path, threading model, merit, pins, media types). Each says
// first which registry it used.
#pragma once

#include <string>

#include "registry_location.h"

// Loads the module at `modulePath` and calls DllRegisterServer (or, with `registering`
// false, DllUnregisterServer) with the process's registry at `registry`; with `forUser`,
// DllInstall with "user" instead, which registers for the current user only. Prints the
// result, then what `info` prints.
int RunRegistration(const std::string& modulePath, bool registering, bool forUser,
                    const RegistryLocation& registry);

// Prints the filter's class key and filter mapper entry; exit code kExitNotRegistered
// when the class key is missing.
int RunInfo(const RegistryLocation& registry);

// The module file registered for the filter's class in the registry the process uses,
// or empty when none is.
std::string RegisteredServer();
