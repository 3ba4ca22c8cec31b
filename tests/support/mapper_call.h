// One call received by a recording filter mapper double, with its arguments copied.
#pragma once

#include <strmif.h>

#include <string>

namespace streampull {

struct MapperCall {
  std::string method;  // "UnregisterFilter", "RegisterFilter", "RegisterPin", ...
  CLSID filter = GUID_NULL;
  std::basic_string<WCHAR> name;  // filter name (RegisterFilter) or pin name
  DWORD merit = 0;

  // IFilterMapper2::RegisterFilter / UnregisterFilter.
  bool categoryGiven = false;
  bool instanceGiven = false;
  bool monikerRequested = false;
  bool recordGiven = false;
  REGFILTER2 record = {};  // copied; rgPins still points at the caller's array

  // IFilterMapper::RegisterPin.
  BOOL rendered = FALSE;
  BOOL output = FALSE;
  BOOL zero = FALSE;
  BOOL many = FALSE;
  CLSID connectsToFilter = GUID_NULL;
  std::basic_string<WCHAR> connectsToPin;

  // IFilterMapper::RegisterPinType.
  CLSID majorType = GUID_NULL;
  CLSID subType = GUID_NULL;
};

inline std::basic_string<WCHAR> CopyWide(const WCHAR* text) {
  return text ? std::basic_string<WCHAR>(text) : std::basic_string<WCHAR>();
}

}  // namespace streampull
