// The wide-character registry calls. Text is stored as the ANSI calls store it (the ANSI
// code page is UTF-8), so a value reads back the same through either form; the wide call
// converts its texts and hands them to the ANSI one.
#include <cstring>
#include <string>
#include <vector>

#include "windows.h"

namespace {

bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// `count` UTF-16 units as UTF-8; false when they are ill-formed (an unpaired surrogate),
// since a replacement character would store another text than the caller's.
bool ToAnsi(const WCHAR* wide, size_t count, std::string* out) {
  out->clear();
  if (count == 0) return true;
  const int units = static_cast<int>(count);
  const int length =
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, units, nullptr, 0, nullptr, nullptr);
  if (length == 0) return false;
  out->resize(static_cast<size_t>(length));
  return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, units, &(*out)[0], length,
                             nullptr, nullptr) == length;
}

}  // namespace

PLATFORM_API LSTATUS WINAPI RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type,
                                           const BYTE* data, DWORD dataLength) {
  if (!data && dataLength != 0) return ERROR_INVALID_PARAMETER;
  std::string name;
  if (valueName && !ToAnsi(valueName, static_cast<size_t>(lstrlenW(valueName)), &name)) {
    return ERROR_NO_UNICODE_TRANSLATION;
  }
  const char* ansiName = valueName ? name.c_str() : nullptr;
  if (!IsText(type)) return RegSetValueExA(key, ansiName, reserved, type, data, dataLength);

  if (dataLength % sizeof(WCHAR) != 0) return ERROR_INVALID_PARAMETER;
  // The caller's bytes need not be aligned for WCHAR.
  std::vector<WCHAR> units(dataLength / sizeof(WCHAR));
  if (dataLength != 0) std::memcpy(units.data(), data, dataLength);
  std::string text;
  if (!ToAnsi(units.data(), units.size(), &text)) return ERROR_NO_UNICODE_TRANSLATION;
  return RegSetValueExA(key, ansiName, reserved, type, reinterpret_cast<const BYTE*>(text.data()),
                        static_cast<DWORD>(text.size()));
}
