// Status codes in words, for every message the tool prints: the code's name where it is
// known, its value and what it means, e.g.
//   VFW_E_WRONG_STATE (0x80040227): the operation is not valid in the current state ...
//   ERROR_MOD_NOT_FOUND (126): The specified module could not be found.
// The names and meanings of the HRESULTs the module and the platform answer come from
// the tool's own table. Win32 error codes (plain, or wrapped in an HRESULT of facility
// 7) take their text from the system's message table on Windows (FormatMessage) and
// from the tool's table of the codes the Linux platform uses on Linux.
#pragma once

#include <windows.h>

#include <string>

namespace streampull_tool {

// "NAME (0x8004022E): meaning"; unknown codes read "0x80041234 (no description known)".
std::string StatusText(HRESULT status);

// "NAME (126): text" of a Win32 error code (GetLastError, the registry functions).
std::string Win32ErrorText(unsigned long code);

}  // namespace streampull_tool
