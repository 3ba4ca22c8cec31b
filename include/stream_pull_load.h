/* Public interface of the Korvane Tessaline stream pull source filter (streampull.dll).
 *
 * An application creates the filter with CLSID_StreamPullFilter (CoCreateInstance once
 * the module is registered, or the module's DllGetClassObject), asks it for
 * IStreamPullLoad and hands it an IStream with LoadStream. The filter's "Output" pin then
 * serves the stream's bytes to a downstream parser through IAsyncReader.
 *
 * Usable from C and from C++11 and later, in the usual COM form:
 * - C++: IStreamPullLoad is a struct derived from IUnknown with its uuid attached, so
 *   __uuidof(IStreamPullLoad), IID_PPV_ARGS and smart pointers such as WRL's ComPtr work
 *   (MIDL_INTERFACE where the compiler has __declspec(uuid), __CRT_UUID_DECL with mingw).
 * - C (or C++ with CINTERFACE): the interface is a struct whose lpVtbl points to an
 *   IStreamPullLoadVtbl; with COBJMACROS defined, IStreamPullLoad_LoadStream(This, ...)
 *   and the other call macros are available.
 * - CLSID_StreamPullFilter and IID_IStreamPullLoad are declared with DEFINE_GUID. Exactly
 *   one source file of a program defines them, by including <initguid.h> before its first
 *   inclusion of this header; every other file only declares them.
 *
 * Calling the filter back from the stream. The filter calls the stream's Stat, Seek and
 * Read on the thread that performs a read: the filter's own worker thread for queued
 * reads, the caller's thread for synchronous ones. From inside those calls the stream may
 * ask the filter and its pin any question, and none waits for a connection or a state
 * change in progress elsewhere, because none takes the lock those hold across their calls
 * to the downstream pin (which may itself be waiting for this very read):
 * - on the filter: QueryInterface, GetState, GetSyncSource, QueryFilterInfo, GetClassID,
 *   FindPin, EnumPins and its enumerator, and IStreamPullLoad's LoadStream (which takes
 *   effect for the reads that follow) and GetLoadedName;
 * - on the pin: ConnectedTo, ConnectionMediaType, QueryPinInfo, QueryDirection, QueryId,
 *   QueryAccept, EnumMediaTypes and its enumerator, and IAsyncReader's Length;
 * - AddRef and Release of any of these.
 * A stream must not call the filter's Stop, Pause or Run, nor the pin's Connect,
 * ReceiveConnection or Disconnect, from inside those calls, nor wait there for another
 * thread that makes one: they change the filter's state or connections and wait for a
 * connection in progress, which may be waiting for the read the stream is serving.
 */
#ifndef STREAM_PULL_LOAD_H
#define STREAM_PULL_LOAD_H

#include <objbase.h>
#include <strmif.h>

/* The filter's friendly name: the default value of its class key and its name with the
 * filter mapper. */
#define STREAMPULL_FILTER_NAME OLESTR("Korvane Tessaline")

/* {7D1904BF-597C-4D3C-87D9-FABAF0986A57} */
DEFINE_GUID(CLSID_StreamPullFilter, 0x7d1904bf, 0x597c, 0x4d3c, 0x87, 0xd9, 0xfa, 0xba, 0xf0, 0x98,
            0x6a, 0x57);

/* {1549368E-74E4-4A08-824B-861F930CB25F} */
DEFINE_GUID(IID_IStreamPullLoad, 0x1549368e, 0x74e4, 0x4a08, 0x82, 0x4b, 0x86, 0x1f, 0x93, 0x0c,
            0xb2, 0x5f);

typedef struct IStreamPullLoad IStreamPullLoad;

/* The declarations below keep the layout of generated COM headers. */
/* clang-format off */

#if defined(__cplusplus) && !defined(CINTERFACE)

/* LoadStream(name, stream, type): loads `stream` (the filter keeps one reference on it)
 * under the display name `name`. `type` is the media type the output pin announces; null
 * gives MEDIATYPE_Stream with a null subtype. The record is copied. A later call replaces
 * stream, name and type. Returns E_POINTER for a null name or stream.
 *
 * GetLoadedName(name, type): stores the name of the last load in `*name` (CoTaskMemAlloc
 * memory, freed by the caller; null when nothing was loaded) and, when `type` is not
 * null, a deep copy of the announced media type (its format block and pUnk reference then
 * belong to the caller). */
MIDL_INTERFACE("1549368E-74E4-4A08-824B-861F930CB25F")
IStreamPullLoad : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE LoadStream(const WCHAR* name, IStream* stream,
                                               const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLoadedName(WCHAR** name, AM_MEDIA_TYPE* type) = 0;
};

#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(IStreamPullLoad, 0x1549368e, 0x74e4, 0x4a08, 0x82, 0x4b, 0x86, 0x1f, 0x93, 0x0c,
                0xb2, 0x5f)
#endif

#else /* C */

typedef struct IStreamPullLoadVtbl {
  BEGIN_INTERFACE

  HRESULT(STDMETHODCALLTYPE* QueryInterface)(IStreamPullLoad* This, REFIID riid, void** ppvObject);
  ULONG(STDMETHODCALLTYPE* AddRef)(IStreamPullLoad* This);
  ULONG(STDMETHODCALLTYPE* Release)(IStreamPullLoad* This);
  HRESULT(STDMETHODCALLTYPE* LoadStream)(IStreamPullLoad* This, const WCHAR* name,
                                         IStream* stream, const AM_MEDIA_TYPE* type);
  HRESULT(STDMETHODCALLTYPE* GetLoadedName)(IStreamPullLoad* This, WCHAR** name,
                                            AM_MEDIA_TYPE* type);

  END_INTERFACE
} IStreamPullLoadVtbl;

struct IStreamPullLoad {
  CONST_VTBL struct IStreamPullLoadVtbl* lpVtbl;
};

#ifdef COBJMACROS
#define IStreamPullLoad_QueryInterface(This, riid, ppvObject) \
  ((This)->lpVtbl->QueryInterface(This, riid, ppvObject))
#define IStreamPullLoad_AddRef(This) ((This)->lpVtbl->AddRef(This))
#define IStreamPullLoad_Release(This) ((This)->lpVtbl->Release(This))
#define IStreamPullLoad_LoadStream(This, name, stream, type) \
  ((This)->lpVtbl->LoadStream(This, name, stream, type))
#define IStreamPullLoad_GetLoadedName(This, name, type) \
  ((This)->lpVtbl->GetLoadedName(This, name, type))
#endif

#endif /* C */
/* clang-format on */

#endif /* STREAM_PULL_LOAD_H */
