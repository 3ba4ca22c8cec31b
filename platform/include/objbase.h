// COM run-time services (Linux stand-in).
#pragma once

#include "objidl.h"
#include "unknwn.h"
#include "windows.h"

#define CLSCTX_INPROC_SERVER 0x1u
#define CLSCTX_INPROC_HANDLER 0x2u
#define CLSCTX_LOCAL_SERVER 0x4u
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER)

typedef HRESULT(STDAPICALLTYPE* LPFNGETCLASSOBJECT)(REFCLSID, REFIID, LPVOID*);
typedef HRESULT(STDAPICALLTYPE* LPFNCANUNLOADNOW)(void);

PLATFORM_API LPVOID WINAPI CoTaskMemAlloc(SIZE_T size);
PLATFORM_API LPVOID WINAPI CoTaskMemRealloc(LPVOID block, SIZE_T size);
PLATFORM_API void WINAPI CoTaskMemFree(LPVOID block);
PLATFORM_API int WINAPI StringFromGUID2(REFGUID guid, LPOLESTR text, int capacity);
PLATFORM_API HRESULT WINAPI CLSIDFromString(LPCOLESTR text, LPCLSID clsid);
PLATFORM_API HRESULT WINAPI CoInitialize(LPVOID reserved);
PLATFORM_API void WINAPI CoUninitialize(void);
PLATFORM_API HRESULT WINAPI CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context,
                                             REFIID iid, LPVOID* object);
// Unloads the in-process servers that are no longer in use. A server goes only after
// its DllCanUnloadNow has answered S_OK on two passes at least `unloadDelay`
// milliseconds apart (INFINITE: the system's default of 10 minutes; 0: the second pass),
// with nothing created from it in between. CoFreeUnusedLibraries uses the default.
PLATFORM_API void WINAPI CoFreeUnusedLibraries(void);
PLATFORM_API void WINAPI CoFreeUnusedLibrariesEx(DWORD unloadDelay, DWORD reserved);
