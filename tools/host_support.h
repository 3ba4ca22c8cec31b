// Small helpers the tool needs around the platform API: status text, wide text,
// COM initialisation for the tool's thread, and a file opened as an IStream.
#pragma once

#include <objbase.h>
#include <windows.h>

#include <cstdint>
#include <string>

#include "com_ref.h"

// "0x8004022E" style text of a status code.
std::string StatusText(HRESULT status);

// The platform's wide text (UTF-16) of an ANSI string (UTF-8 on Linux).
std::basic_string<WCHAR> Widen(const std::string& text);

// COM initialised on the current thread for the object's lifetime; on the way out it
// lets COM unload modules that no longer have live objects.
class ComApartment {
 public:
  ComApartment();
  ~ComApartment();
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool initialised;
};

// Checks that `path` names a regular, readable, non-empty file and returns its size.
// Throws ToolFailure: kExitFileUnreadable (missing, not a regular file, cannot be
// opened) or kExitFileEmpty.
uint64_t CheckInputFile(const std::string& path);

// The file as a read-only IStream from SHCreateStreamOnFileEx, as an application
// would open it. Throws ToolFailure(kExitFileUnreadable) when the call fails.
ComRef<IStream> OpenFileStream(const std::string& path);
