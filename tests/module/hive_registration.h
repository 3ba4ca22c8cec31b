// What one hive holds of the filter's registration: HKEY_LOCAL_MACHINE's or
// HKEY_CURRENT_USER's classes (below Software\Classes), read directly, never through the
// merged HKEY_CLASSES_ROOT. Shared by the tests of machine-wide and per-user
// registration, in one process, in two threads and in two processes.
#pragma once

#include <windows.h>

#include <cstring>
#include <string>

namespace streampull {

namespace hive_registration {

// A value of a key below the hive's classes as text: REG_SZ as it stands, REG_DWORD in
// hexadecimal; empty when the key or the value is missing.
inline std::string ClassesValue(HKEY hive, const std::string& path, const char* valueName) {
  HKEY key = nullptr;
  const std::string full = "Software\\Classes\\" + path;
  if (RegOpenKeyExA(hive, full.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "";
  BYTE data[1024];
  DWORD type = REG_NONE;
  DWORD size = sizeof data;
  const LSTATUS code = RegQueryValueExA(key, valueName, nullptr, &type, data, &size);
  RegCloseKey(key);
  if (code != ERROR_SUCCESS) return "";
  if (type == REG_DWORD && size == 4) {
    DWORD number = 0;
    std::memcpy(&number, data, 4);
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(number));
    return text;
  }
  if (type == REG_SZ && size > 0) return std::string(reinterpret_cast<char*>(data), size - 1);
  return "<type " + std::to_string(type) + ">";
}

inline bool ClassesKeyExists(HKEY hive, const std::string& path) {
  HKEY key = nullptr;
  const std::string full = "Software\\Classes\\" + path;
  if (RegOpenKeyExA(hive, full.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

}  // namespace hive_registration

// "registered" when the hive holds the whole registration as DllRegisterServer and
// DllInstall(TRUE, "user") write it for the module at `modulePath` (the class key with its
// name, the server with that path and its threading model, the filter mapper's entry with
// its name, merit, pin and media type); "none" when it holds no key of it; otherwise the
// parts it holds and those it lacks, e.g. "partial: class key=yes server=no ...".
inline std::string HiveRegistration(HKEY hive, const std::string& modulePath) {
  using hive_registration::ClassesKeyExists;
  using hive_registration::ClassesValue;
  const std::string classKey = "CLSID\\{7D1904BF-597C-4D3C-87D9-FABAF0986A57}";
  const std::string entry =
      "CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\"
      "{7D1904BF-597C-4D3C-87D9-FABAF0986A57}";
  const std::string server = classKey + "\\InprocServer32";
  const std::string type = entry + "\\Pins\\Output\\Types\\0000";
  const struct {
    const char* part;
    bool holds;
  } parts[] = {
      {"class key", ClassesValue(hive, classKey, nullptr) == "Korvane Tessaline"},
      {"server", ClassesValue(hive, server, nullptr) == modulePath},
      {"threading model", ClassesValue(hive, server, "ThreadingModel") == "Both"},
      {"mapper entry", ClassesValue(hive, entry, "FriendlyName") == "Korvane Tessaline" &&
                           ClassesValue(hive, entry, "Merit") == "0x00400000"},
      {"pin", ClassesValue(hive, entry + "\\Pins\\Output", "Output") == "0x00000001"},
      {"media type",
       ClassesValue(hive, type, "MajorType") == "{E436EB83-524F-11CE-9F53-0020AF0BA770}"},
  };
  std::string held;
  bool all = true;
  for (const auto& part : parts) {
    held += std::string(" ") + part.part + (part.holds ? "=yes" : "=no");
    all = all && part.holds;
  }
  if (all) return "registered";
  if (!ClassesKeyExists(hive, classKey) && !ClassesKeyExists(hive, entry)) return "none";
  return "partial:" + held;
}

}  // namespace streampull
