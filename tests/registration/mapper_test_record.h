// The registration record of the mapper registration tests: a filter with two pins, one
// with two media types and one with a single, partly empty type.
#pragma once

#include <objbase.h>

#include "registration/filter_setup_info.h"

namespace streampull {

const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
const CLSID kFilter = {
    0x5a0e1c42, 0x13d7, 0x4c8e, {0x9a, 0x61, 0x2f, 0x4b, 0x70, 0x33, 0xd1, 0x08}};
const CLSID kConnectsTo = {0x11111111, 0x2222, 0x3333, {4, 4, 5, 5, 6, 6, 7, 7}};

const REGPINTYPES kOutputTypes[] = {{&MEDIATYPE_Stream, &MEDIASUBTYPE_NULL},
                                    {&MEDIATYPE_Stream, &MEDIASUBTYPE_Avi}};
const REGPINTYPES kExtraTypes[] = {{&MEDIATYPE_Audio, nullptr}};
const REGFILTERPINS kPins[] = {
    {const_cast<LPWSTR>(OLESTR("Output")), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, OLESTR("Input"),
     2, kOutputTypes},
    {const_cast<LPWSTR>(OLESTR("Extra")), TRUE, FALSE, TRUE, TRUE, &kConnectsTo, nullptr, 1,
     kExtraTypes},
};
const FilterSetupInfo kRecord = {&kFilter, OLESTR("Test Source"), MERIT_UNLIKELY, 2, kPins};

}  // namespace streampull
