// Internal: the built-in filter mapper classes that CoCreateInstance serves.
#pragma once

#include "strmif.h"

namespace platform {

// True for CLSID_FilterMapper2 and CLSID_FilterMapper.
bool IsBuiltinFilterMapper(REFCLSID clsid);

// Creates a new mapper of that class and hands out `iid` on it (one reference).
// Answers E_NOINTERFACE (storing null) when the class does not serve `iid`.
HRESULT CreateBuiltinFilterMapper(REFCLSID clsid, REFIID iid, void** object);

}  // namespace platform
