// Memory and file streams (Linux stand-in).
#pragma once

#include "objbase.h"

// A read/write stream over a copy of `initial` (may be null with size 0). Null on failure.
PLATFORM_API IStream* WINAPI SHCreateMemStream(const BYTE* initial, UINT size);
// A stream over a file; `mode` takes STGM_READ, STGM_WRITE, STGM_READWRITE and STGM_CREATE.
// STGM_CREATE creates or truncates the file; without it, `create` makes a new file and
// fails with HRESULT_FROM_WIN32(ERROR_FILE_EXISTS) if one exists; with neither the file
// must exist (HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) otherwise). Sharing flags are
// accepted and not enforced; `templateStream` must be null.
PLATFORM_API HRESULT WINAPI SHCreateStreamOnFileEx(LPCWSTR file, DWORD mode, DWORD attributes,
                                                   BOOL create, IStream* templateStream,
                                                   IStream** stream);

#define FILE_ATTRIBUTE_NORMAL 0x00000080u
