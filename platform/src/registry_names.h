// Internal: texts the registry's clients need (GUID key names, UTF-8 names).
#pragma once

#include <string>

#include "windows.h"

namespace platform {

// The braced upper-case registry form, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
std::string GuidText(const GUID& guid);

// Converts zero-terminated UTF-16 to UTF-8 (the ANSI code page). Answers false for an
// unpaired surrogate.
bool WideToUtf8(const WCHAR* text, std::string* out);

}  // namespace platform
