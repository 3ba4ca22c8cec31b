// RegistryKey: an open registry key, read-only, closed when it goes. Values come back as
// UTF-8 text (read through the wide calls on Windows, so that a path outside the ANSI
// code page reads back whole). Not thread-safe.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class RegistryKey {
 public:
  // Opens `name` under `parent` for reading; Status() tells whether that worked.
  RegistryKey(HKEY parent, const std::string& name);
  ~RegistryKey();
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  explicit operator bool() const { return key != nullptr; }
  HKEY Get() const { return key; }
  // What RegOpenKeyEx answered (ERROR_FILE_NOT_FOUND: no such key).
  LONG Status() const { return status; }

  // A REG_SZ value as text, or `fallback` when it is missing or of another type.
  std::string Text(const char* value, const std::string& fallback = "(none)") const;

  // A REG_DWORD value; false when it is missing or of another type.
  bool Number(const char* value, DWORD* number) const;

  // The size of a value of any type, or -1 when it is missing.
  long Size(const char* value) const;

  std::vector<std::string> Subkeys() const;

 private:
  HKEY key = nullptr;
  LONG status;
};
