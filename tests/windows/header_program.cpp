// The public header from C++ (built as C++11 and as C++17): creates the filter, queries
// IStreamPullLoad with IID_PPV_ARGS (the uuid attached to the interface), loads a memory
// stream and reads the name back. Built with the Windows compiler; it runs on Windows
// with the module registered. Exit code 0 when the name comes back as it was given.
#include <initguid.h>
#include <objbase.h>
#include <shlwapi.h>
#include <wrl/client.h>

#include <cstdio>
#include <cwchar>

#include "stream_pull_load.h"

using Microsoft::WRL::ComPtr;

int main() {
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
  int result = 1;
  {
    ComPtr<IBaseFilter> filter;
    ComPtr<IStreamPullLoad> load;
    HRESULT hr = CoCreateInstance(CLSID_StreamPullFilter, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_PPV_ARGS(&filter));
    if (SUCCEEDED(hr)) hr = filter.As(&load);
    static const BYTE bytes[] = {'R', 'I', 'F', 'F'};
    ComPtr<IStream> stream;
    if (SUCCEEDED(hr)) {
      stream.Attach(SHCreateMemStream(bytes, sizeof bytes));
      hr = stream ? load->LoadStream(L"memory.wav", stream.Get(), nullptr) : E_OUTOFMEMORY;
    }
    WCHAR* name = nullptr;
    if (SUCCEEDED(hr)) hr = load->GetLoadedName(&name, nullptr);
    if (SUCCEEDED(hr) && name && std::wcscmp(name, L"memory.wav") == 0) result = 0;
    if (FAILED(hr)) std::fprintf(stderr, "failed: 0x%08lX\n", static_cast<unsigned long>(hr));
    CoTaskMemFree(name);
    // The identifier attached to the interface is the one the header defines.
    if (!IsEqualIID(__uuidof(IStreamPullLoad), IID_IStreamPullLoad)) result = 1;
  }
  CoUninitialize();
  return result;
}
