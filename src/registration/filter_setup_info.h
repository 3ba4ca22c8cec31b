// A filter's registration record: what the filter mapper is told about the filter.
#pragma once

#include <strmif.h>
#include <windows.h>

namespace streampull {

// Constant data of the module, never written at run time; it owns nothing and points
// at other constant data (the class identifier, the name and the pin array, whose
// REGFILTERPINS entries are handed to the second-version mapper unchanged).
struct FilterSetupInfo {
  const CLSID* classId;       // the filter's class identifier
  const WCHAR* name;          // the friendly name for the mapper
  DWORD merit;                // the filter's merit
  UINT pinCount;              // number of entries in `pins`
  const REGFILTERPINS* pins;  // one record per pin
};

}  // namespace streampull
