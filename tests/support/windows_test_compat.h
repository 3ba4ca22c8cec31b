// Included first into every test source of the Windows test kit: what the platform
// stand-in's headers give the tests beyond the SDK's, defined over the SDK.
#pragma once

#include <windows.h>
// The stand-in's windows.h and strmif.h bring the media type identifiers and the
// DirectShow status codes with them.
#include <objbase.h>
#include <strmif.h>
#include <uuids.h>
#include <vfwmsgs.h>

// A GUID constant with its value, one inline object for every translation unit (as the
// stand-in's guiddef.h defines it).
#define PLATFORM_DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  inline constexpr GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
