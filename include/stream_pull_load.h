// Public interface of the stream pull source filter.
//
// An application creates the filter with CLSID_StreamPullFilter (CoCreateInstance, or the
// module's DllGetClassObject), asks it for IStreamPullLoad and hands it an IStream. The
// filter's "Output" pin then serves the stream's bytes to a downstream parser through
// IAsyncReader. The identifiers are defined here as C++17 inline variables, so no extra
// library has to be linked for them.
#pragma once

#include <objbase.h>
#include <strmif.h>

// {7D1904BF-597C-4D3C-87D9-FABAF0986A57}
inline constexpr GUID CLSID_StreamPullFilter = {
    0x7d1904bf, 0x597c, 0x4d3c, {0x87, 0xd9, 0xfa, 0xba, 0xf0, 0x98, 0x6a, 0x57}};

// {1549368E-74E4-4A08-824B-861F930CB25F}
inline constexpr GUID IID_IStreamPullLoad = {
    0x1549368e, 0x74e4, 0x4a08, {0x82, 0x4b, 0x86, 0x1f, 0x93, 0x0c, 0xb2, 0x5f}};

struct IStreamPullLoad : public IUnknown {
  // Loads `stream` (the filter keeps one reference on it) under the display name `name`.
  // `type` is the media type the output pin announces; null gives MEDIATYPE_Stream with a
  // null subtype. The record is copied. A later call replaces stream, name and type.
  // Returns E_POINTER for a null name or stream.
  virtual HRESULT STDMETHODCALLTYPE LoadStream(const WCHAR* name, IStream* stream,
                                               const AM_MEDIA_TYPE* type) = 0;

  // Returns the name of the last load in `*name` (CoTaskMemAlloc memory, freed by the
  // caller; null when nothing was loaded) and, when `type` is not null, a deep copy of the
  // announced media type (its format block and pUnk reference then belong to the caller).
  virtual HRESULT STDMETHODCALLTYPE GetLoadedName(WCHAR** name, AM_MEDIA_TYPE* type) = 0;

 protected:
  ~IStreamPullLoad() = default;
};
