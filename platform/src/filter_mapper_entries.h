// Internal: the filter mappers' entries in the registry, shared by both mappers.
//
// Layout under HKEY_CLASSES_ROOT (names in angle brackets are data):
//   CLSID\<category>\Instance\<instance>     one filter; <category> defaults to
//                                            CLSID_LegacyAmFilterCategory and
//                                            <instance> to the filter's braced CLSID
//       FriendlyName       REG_SZ     the filter's name
//       CLSID              REG_SZ     the filter's braced CLSID
//       Merit              REG_DWORD
//       Pins\<pin name>                      one pin (version-2 pins are named 0, 1, ...)
//           Rendered, Output, Zero, Many   REG_DWORD 0 or 1
//           ConnectsToFilter   REG_SZ     braced CLSID (GUID_NULL when none)
//           ConnectsToPin      REG_SZ     (empty when none)
//           Types\<nnnn>                     one media type, in registration order
//               MajorType, SubType   REG_SZ   braced GUIDs
//   CLSID\<category>                         a category made by CreateCategory
//       FriendlyName REG_SZ, CLSID REG_SZ, Merit REG_DWORD
#pragma once

#include <string>
#include <vector>

#include "strmif.h"

namespace platform {

struct MapperPinType {
  GUID major;
  GUID minor;
};

struct MapperPin {
  std::string name;
  bool rendered = false;
  bool output = false;
  bool zero = false;
  bool many = false;
  GUID connectsToFilter = GUID_NULL;
  std::string connectsToPin;
  std::vector<MapperPinType> types;
};

// Every routine answers S_OK, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when the entry
// (or pin) it needs does not exist, E_INVALIDARG for a name the registry cannot hold,
// or HRESULT_FROM_WIN32 of the registry's failure. Each is one registry write, and
// all-or-nothing.

// Writes a whole entry, replacing any entry at the same place.
HRESULT WriteFilterEntry(const CLSID* category, const WCHAR* instance, const CLSID& filter,
                         const WCHAR* name, DWORD merit, const std::vector<MapperPin>& pins);
// Creates or updates the legacy-category entry's name and merit, keeping its pins.
HRESULT UpdateFilterEntry(const CLSID& filter, const WCHAR* name, DWORD merit);
HRESULT DeleteFilterEntry(const CLSID* category, const WCHAR* instance, const CLSID& filter);
// Adds or replaces one pin (dropping its types) of an existing legacy-category entry.
HRESULT WritePin(const CLSID& filter, const MapperPin& pin);
// Appends a media type to an existing pin; a type already listed is not repeated.
HRESULT AddPinType(const CLSID& filter, const WCHAR* pinName, const GUID& major, const GUID& minor);
HRESULT DeletePin(const CLSID& filter, const WCHAR* pinName);
HRESULT WriteCategory(const CLSID& category, DWORD merit, const WCHAR* description);

// Validates a pin or key name (UTF-8, non-empty, no backslash, at most 255 bytes).
bool ToKeyName(const WCHAR* name, std::string* out);

}  // namespace platform
