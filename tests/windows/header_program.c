/* The public header from C: creates the filter, loads a memory stream through the C form
 * of IStreamPullLoad (the vtable and its call macros) and reads the name back. Built with
 * the Windows compiler; it runs on Windows with the module registered. Exit code 0 when
 * the name comes back as it was given. */
#define COBJMACROS
#include <initguid.h>
#include <objbase.h>
#include <shlwapi.h>
#include <stdio.h>
#include <wchar.h>

#include "stream_pull_load.h"

int main(void) {
  static const BYTE bytes[] = {'R', 'I', 'F', 'F'};
  IStreamPullLoad* load = NULL;
  IStream* stream = NULL;
  WCHAR* name = NULL;
  int result = 1;
  HRESULT hr = CoInitializeEx(NULL, COINIT_MULTITHREADED);
  if (FAILED(hr)) return 1;

  hr = CoCreateInstance(&CLSID_StreamPullFilter, NULL, CLSCTX_INPROC_SERVER, &IID_IStreamPullLoad,
                        (void**)&load);
  if (SUCCEEDED(hr)) {
    stream = SHCreateMemStream(bytes, sizeof bytes);
    hr = stream ? IStreamPullLoad_LoadStream(load, L"memory.wav", stream, NULL) : E_OUTOFMEMORY;
  }
  if (SUCCEEDED(hr)) hr = IStreamPullLoad_GetLoadedName(load, &name, NULL);
  if (SUCCEEDED(hr) && name && wcscmp(name, L"memory.wav") == 0) result = 0;
  if (FAILED(hr)) fprintf(stderr, "failed: 0x%08lX\n", (unsigned long)hr);

  CoTaskMemFree(name);
  if (stream) IStream_Release(stream);
  if (load) IStreamPullLoad_Release(load);
  CoUninitialize();
  return result;
}
