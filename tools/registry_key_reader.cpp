/*
 * Wraps one key opened with RegOpenKeyExA and the value and subkey queries the tool makes. Text
 * values take two calls, the first for type and size only and the second into a buffer one
 * character longer; on Windows these go through the wide API and are converted to UTF-8. Numbers,
 * sizes and subkey names use the ANSI calls. A failed open is held as a null key, which the bool
 * operator reports.
 */
#include "registry_key_reader.h"

#include "host_support.h"

namespace streampull_tool {

RegistryKeyReader::RegistryKeyReader(HKEY parent, const std::string& name)
    : status(RegOpenKeyExA(parent, name.c_str(), 0, KEY_READ, &key)) {
  // Null marks the failed open, so operator bool reports it and the destructor closes nothing.
  if (status != ERROR_SUCCESS) key = nullptr;
}

RegistryKeyReader::~RegistryKeyReader() {
  if (key) RegCloseKey(key);
}

std::string RegistryKeyReader::Text(const char* value, const std::string& fallback) const {
  DWORD type = 0;
  DWORD size = 0;
#ifdef _WIN32
  std::basic_string<WCHAR> name = Widen(value);
  if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return fallback;
  }
  // One extra zeroed character ends the string even when the stored value has no terminator; a
  // 10-byte value gives 6 WCHARs.
  std::vector<WCHAR> data(size / sizeof(WCHAR) + 1, 0);
  if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                       &size) != ERROR_SUCCESS) {
    return fallback;
  }
  return Narrow(std::basic_string<WCHAR>(data.data()));
#else
  if (RegQueryValueExA(key, value, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return fallback;
  }
  std::vector<char> data(size + 1, '\0');
  if (RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
      ERROR_SUCCESS) {
    return fallback;
  }
  return std::string(data.data());
#endif
}

bool RegistryKeyReader::Number(const char* value, DWORD* number) const {
  DWORD type = 0;
  // The size tells the call the buffer holds one DWORD, so a larger value fails instead of
  // overrunning it.
  DWORD size = sizeof(DWORD);
  return RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(number), &size) ==
             ERROR_SUCCESS &&
         type == REG_DWORD;
}

long RegistryKeyReader::Size(const char* value) const {
  DWORD size = 0;
  if (RegQueryValueExA(key, value, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) return -1;
  return static_cast<long>(size);
}

std::vector<std::string> RegistryKeyReader::Subkeys() const {
  std::vector<std::string> names;
  // Enumerates from index 0 until the call fails, which is how the end shows; any other error also
  // ends the list there.
  for (DWORD index = 0;; ++index) {
    char name[MAX_PATH];
    // Reset each round because the call overwrites it with the name's length.
    DWORD length = sizeof(name);
    if (RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    names.emplace_back(name, length);
  }
  return names;
}

}  // namespace streampull_tool
