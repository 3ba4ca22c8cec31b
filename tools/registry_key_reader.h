// RegistryKeyReader: a registry key opened for reading, closed when it goes, and the
// queries the tool's commands make of it. Text values come back as UTF-8 (read through
// the wide calls on Windows, so that a path outside the ANSI code page reads back
// whole); key, value and subkey names go through the ANSI calls, which is enough for the
// names the tool reads (GUIDs, pin names, fixed value names). Not thread-safe.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace streampull_tool {

class RegistryKeyReader {
 public:
  // Opens `name` under `parent` for reading; Status() tells whether that worked.
  RegistryKeyReader(HKEY parent, const std::string& name);
  ~RegistryKeyReader();
  RegistryKeyReader(const RegistryKeyReader&) = delete;
  RegistryKeyReader& operator=(const RegistryKeyReader&) = delete;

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

}  // namespace streampull_tool
