// Status conversions the module shares: Win32 error codes as HRESULTs, and the filter
// mappers' "entry not found" answer, which counts as success (removing an entry that is
// not there leaves the state that was asked for).
#pragma once

#include <windows.h>

namespace streampull {

// A Win32 error code as an HRESULT (0x80070000 combined with the code); ERROR_SUCCESS
// stays S_OK.
inline HRESULT HResultFromWin32(LONG code) {
  return HRESULT_FROM_WIN32(static_cast<unsigned long>(code));
}

// The calling thread's last error, asked after a call that failed. Never a success: a
// failed call that left the last error at 0 reads as E_FAIL.
inline HRESULT HResultFromLastError() {
  const DWORD code = GetLastError();
  return code == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(code);
}

// What a filter mapper answers when the entry to remove is not there.
inline const HRESULT kMapperEntryNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// A mapper call's status with "entry not found" counted as success.
inline HRESULT MapperResult(HRESULT status) {
  return status == kMapperEntryNotFound ? S_OK : status;
}

}  // namespace streampull
