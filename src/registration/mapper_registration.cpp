// Filter registration through either version of the filter mapper.
#include "registration/mapper_registration.h"

#include "foundation/status_codes.h"

namespace streampull {

namespace {

// The record's pointers to class identifiers may be null ("none"): the first-version
// mapper takes the identifiers by value, so a null one is passed as the null class.
const CLSID kNullClass = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const CLSID& ClassOrNull(const CLSID* clsid) { return clsid ? *clsid : kNullClass; }

}  // namespace

HRESULT RegisterWithFilterMapper2(const FilterSetupInfo* info, IFilterMapper2* mapper,
                                  RegistrationAction action) {
  if (!info) return S_FALSE;
  if (!mapper) return E_POINTER;
  HRESULT hr = mapper->UnregisterFilter(NULL, NULL, *info->classId);
  if (action == RegistrationAction::kRegister) {
    REGFILTER2 record;
    record.dwVersion = 1;
    record.dwMerit = info->merit;
    record.cPins = info->pinCount;
    record.rgPins = info->pins;
    hr = mapper->RegisterFilter(*info->classId, info->name, NULL, NULL, NULL, &record);
  }
  return MapperResult(hr);
}

HRESULT RegisterWithFilterMapper(const FilterSetupInfo* info, IFilterMapper* mapper,
                                 RegistrationAction action) {
  if (!info) return S_FALSE;
  if (!mapper) return E_POINTER;
  const CLSID& filter = *info->classId;
  HRESULT hr = mapper->UnregisterFilter(filter);
  if (action == RegistrationAction::kRegister) {
    hr = mapper->RegisterFilter(filter, info->name, info->merit);
    for (UINT pinIndex = 0; SUCCEEDED(hr) && pinIndex < info->pinCount; ++pinIndex) {
      const REGFILTERPINS& pin = info->pins[pinIndex];
      hr =
          mapper->RegisterPin(filter, pin.strName, pin.bRendered, pin.bOutput, pin.bZero, pin.bMany,
                              ClassOrNull(pin.clsConnectsToFilter), pin.strConnectsToPin);
      for (UINT typeIndex = 0; SUCCEEDED(hr) && typeIndex < pin.nMediaTypes; ++typeIndex) {
        const REGPINTYPES& type = pin.lpMediaType[typeIndex];
        hr = mapper->RegisterPinType(filter, pin.strName, ClassOrNull(type.clsMajorType),
                                     ClassOrNull(type.clsMinorType));
      }
    }
  }
  return MapperResult(hr);
}

}  // namespace streampull
