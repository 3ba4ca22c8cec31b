/* load_stream: the filter from C. Creates the filter, loads a file as a stream through the
 * C form of IStreamPullLoad, and prints the name and the media type that the filter's
 * "Output" pin now offers.
 *
 *   load_stream FILE
 *
 * Exit code 0 on success, 1 on a failure (the status is shown), 2 for a bad command line.
 * Needs the module registered (regsvr32 streampull.dll) with the bitness of this program
 * (the 32-bit DLL for a 32-bit build, the 64-bit DLL for a 64-bit build). */
#define COBJMACROS
#include <objbase.h>
#include <shlwapi.h>
#include <stdio.h>
#include <strmif.h>
#include <windows.h>

/* This file defines CLSID_StreamPullFilter and IID_IStreamPullLoad for the program. */
#include <initguid.h>

#include "stream_pull_load.h"

static int Fail(const char* what, HRESULT status) {
  fprintf(stderr, "load_stream: %s failed: 0x%08lX\n", what, (unsigned long)status);
  return 1;
}

static void PrintGuid(const char* label, const GUID* guid) {
  WCHAR text[40];
  StringFromGUID2(guid, text, 40);
  wprintf(L"%hs%ls\n", label, text);
}

/* Prints the first media type that the Output pin proposes. */
static HRESULT PrintOffer(IBaseFilter* filter) {
  IPin* pin = NULL;
  IEnumMediaTypes* types = NULL;
  AM_MEDIA_TYPE* type = NULL;
  HRESULT hr = IBaseFilter_FindPin(filter, L"Output", &pin);
  if (SUCCEEDED(hr)) hr = IPin_EnumMediaTypes(pin, &types);
  if (SUCCEEDED(hr)) hr = IEnumMediaTypes_Next(types, 1, &type, NULL);
  if (hr == S_OK) {
    PrintGuid("offers major type ", &type->majortype);
    PrintGuid("       subtype    ", &type->subtype);
    CoTaskMemFree(type->pbFormat);
    if (type->pUnk) IUnknown_Release(type->pUnk);
    CoTaskMemFree(type);
  }
  if (types) IEnumMediaTypes_Release(types);
  if (pin) IPin_Release(pin);
  return hr;
}

int wmain(int argc, wchar_t** argv) {
  IBaseFilter* filter = NULL;
  IStreamPullLoad* load = NULL;
  IStream* stream = NULL;
  WCHAR* name = NULL;
  int result = 1;
  HRESULT hr;
  if (argc != 2) {
    fprintf(stderr, "usage: load_stream FILE\n");
    return 2;
  }
  hr = CoInitializeEx(NULL, COINIT_MULTITHREADED);
  if (FAILED(hr)) return Fail("CoInitializeEx", hr);

  hr = CoCreateInstance(&CLSID_StreamPullFilter, NULL, CLSCTX_INPROC_SERVER, &IID_IBaseFilter,
                        (void**)&filter);
  if (FAILED(hr)) {
    Fail("creating the filter (is streampull.dll registered?)", hr);
    goto done;
  }
  hr = IBaseFilter_QueryInterface(filter, &IID_IStreamPullLoad, (void**)&load);
  if (FAILED(hr)) {
    Fail("QueryInterface(IID_IStreamPullLoad)", hr);
    goto done;
  }
  hr = SHCreateStreamOnFileEx(argv[1], STGM_READ | STGM_SHARE_DENY_WRITE, FILE_ATTRIBUTE_NORMAL,
                              FALSE, NULL, &stream);
  if (FAILED(hr)) {
    Fail("opening the file", hr);
    goto done;
  }
  /* No media type: the pin offers MEDIATYPE_Stream with MEDIASUBTYPE_NULL. */
  hr = IStreamPullLoad_LoadStream(load, argv[1], stream, NULL);
  if (FAILED(hr)) {
    Fail("LoadStream", hr);
    goto done;
  }
  hr = IStreamPullLoad_GetLoadedName(load, &name, NULL);
  if (FAILED(hr)) {
    Fail("GetLoadedName", hr);
    goto done;
  }
  wprintf(L"loaded %ls\n", name ? name : L"(no name)");
  hr = PrintOffer(filter);
  if (hr != S_OK) {
    Fail("reading the Output pin's media type", hr);
    goto done;
  }
  result = 0;

done:
  CoTaskMemFree(name);
  if (stream) IStream_Release(stream);
  if (load) IStreamPullLoad_Release(load);
  if (filter) IBaseFilter_Release(filter);
  CoUninitialize();
  return result;
}
