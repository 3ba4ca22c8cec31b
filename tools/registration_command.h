// The `register`, `unregister` and `info` commands: run the module's DllRegisterServer
// or DllUnregisterServer, and show what the registry and the filter mapper hold for the
// filter (class key, server path, threading model, merit, pins, media types).
#pragma once

#include <string>

// Loads the module at `modulePath` and calls DllRegisterServer (or, with `registering`
// false, DllUnregisterServer); prints the result, then what `info` prints.
int RunRegistration(const std::string& modulePath, bool registering);

// Prints the filter's class key and filter mapper entry; exit code kExitNotRegistered
// when the class key is missing.
int RunInfo();
