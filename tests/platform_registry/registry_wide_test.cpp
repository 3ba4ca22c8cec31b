// RegSetValueExW: wide texts stored so that the ANSI calls read them back, and texts that
// have no faithful ANSI form refused rather than stored altered.
#include <string>

#include "registry_test_util.h"

namespace {

using RegistryWide = FreshRegistry;

// The value's type and bytes as the ANSI query returns them; "<missing>" when absent.
std::string StoredBytes(HKEY key, const char* valueName, DWORD* type) {
  char data[256];
  DWORD size = sizeof data;
  if (RegQueryValueExA(key, valueName, nullptr, type, reinterpret_cast<BYTE*>(data), &size) !=
      ERROR_SUCCESS) {
    return "<missing>";
  }
  return std::string(data, size);
}

TEST_F(RegistryWide, TextIsStoredAsTheAnsiCallsReadIt) {
  const WCHAR unpaired[] = {u'a', 0xD800, u'b', 0};
  const DWORD dword = 0x00400000;
  struct Case {
    const char* what;
    const WCHAR* valueName;  // null: the default value
    DWORD type;
    const void* data;
    DWORD dataLength;
    LONG expected;
    const char* readName;  // the name the ANSI query uses
    std::string stored;    // what the ANSI query returns
  };
  const WCHAR path[] = u"/opt/Fj\u00F6rd \u65E5\u672C/\U0001F3B5.so";
  const WCHAR names[] = u"first\0second\0";
  const Case cases[] = {
      {"default value", nullptr, REG_SZ, path, sizeof path, ERROR_SUCCESS, nullptr,
       std::string("/opt/Fj\xC3\xB6rd \xE6\x97\xA5\xE6\x9C\xAC/\xF0\x9F\x8E\xB5.so", 27)},
      {"named value", u"\u00C9tat", REG_EXPAND_SZ, u"x", 4, ERROR_SUCCESS, "\xC3\x89tat",
       std::string("x", 2)},
      {"list of texts", u"List", REG_MULTI_SZ, names, sizeof names, ERROR_SUCCESS, "List",
       std::string("first\0second\0", 14)},
      {"empty text", u"Empty", REG_SZ, u"", 0, ERROR_SUCCESS, "Empty", std::string()},
      {"number kept as bytes", u"Merit", REG_DWORD, &dword, 4, ERROR_SUCCESS, "Merit",
       std::string("\x00\x00\x40\x00", 4)},
      {"odd byte count", u"Odd", REG_SZ, u"ab", 3, ERROR_INVALID_PARAMETER, "Odd", "<missing>"},
      {"unpaired surrogate in the text", u"Bad", REG_SZ, unpaired, sizeof unpaired,
       ERROR_NO_UNICODE_TRANSLATION, "Bad", "<missing>"},
      {"unpaired surrogate in the name", unpaired, REG_SZ, u"x", 4, ERROR_NO_UNICODE_TRANSLATION,
       "a\xEF\xBF\xBD"
       "b",
       "<missing>"},
      {"no data with a length", u"Null", REG_SZ, nullptr, 4, ERROR_INVALID_PARAMETER, "Null",
       "<missing>"},
  };
  OwnedKey key;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(HKEY_CLASSES_ROOT, "Wide", key.Receive()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.expected, RegSetValueExW(key.Get(), c.valueName, 0, c.type,
                                         static_cast<const BYTE*>(c.data), c.dataLength));
    DWORD type = REG_NONE;
    EXPECT_EQ(c.stored, StoredBytes(key.Get(), c.readName, &type));
    if (c.expected == ERROR_SUCCESS) {
      EXPECT_EQ(c.type, type);
    }
  }
}

}  // namespace
