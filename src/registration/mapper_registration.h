// Hands one filter registration record to a filter mapper, to register the filter
// (after unregistering any earlier entry) or to unregister it.
#pragma once

#include <strmif.h>
#include <windows.h>

#include "registration/filter_setup_info.h"
#include "registration/registration_action.h"

namespace streampull {

// Through the second-version mapper: UnregisterFilter, then (kRegister) one
// RegisterFilter with a version-1 REGFILTER2 carrying the record's pins. Answers
// S_FALSE for a null record without calling the mapper, E_POINTER for a null
// mapper, otherwise the last call's status with 0x80070002 (entry not found)
// counted as S_OK.
HRESULT RegisterWithFilterMapper2(const FilterSetupInfo* info, IFilterMapper2* mapper,
                                  RegistrationAction action);

// Through the first-version mapper: UnregisterFilter, then (kRegister)
// RegisterFilter, and for each pin RegisterPin followed by one RegisterPinType per
// media type; the first failure ends the sequence. Results as for the
// second-version routine.
HRESULT RegisterWithFilterMapper(const FilterSetupInfo* info, IFilterMapper* mapper,
                                 RegistrationAction action);

}  // namespace streampull
