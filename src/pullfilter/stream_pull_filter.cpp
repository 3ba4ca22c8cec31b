#include "pullfilter/stream_pull_filter.h"

#include <uuids.h>

#include <new>
#include <utility>

#include "foundation/auto_lock.h"
#include "foundation/com_ptr.h"
#include "foundation/media_type_value.h"

namespace streampull {

StreamPullFilter::StreamPullFilter(IUnknown* outer, HRESULT* status)
    : StreamSourceHolder(), AsyncReaderFilter(outer, &source, &CLSID_StreamPullFilter, status) {}

// The reader filter base (and with it the engine and its worker) is destroyed next, and
// the source holder after it.
StreamPullFilter::~StreamPullFilter() = default;

HRESULT STDMETHODCALLTYPE StreamPullFilter::InnerQueryInterface(REFIID iid, void** object) {
  if (IsEqualIID(iid, IID_IStreamPullLoad)) {
    return HandOutInterface(static_cast<IStreamPullLoad*>(this), object);
  }
  return AsyncReaderFilter::InnerQueryInterface(iid, object);
}

HRESULT StreamPullFilter::LoadStream(const WCHAR* name, IStream* stream,
                                     const AM_MEDIA_TYPE* type) {
  if (name == nullptr || stream == nullptr) return E_POINTER;

  // Everything that can fail is prepared first, so that a failed load changes nothing:
  // a load that reported success must have its name and its whole media type. The copy
  // refuses a type lacking its format block (E_POINTER) and reports E_OUTOFMEMORY.
  MediaTypeValue newType;
  if (type != nullptr) {
    const HRESULT hr = newType.Assign(*type);
    if (FAILED(hr)) return hr;
  } else {
    newType.PutMajorType(MEDIATYPE_Stream);
    newType.PutSubtype(GUID_NULL);
  }
  WideString newName;
  if (FAILED(newName.Assign(name))) return E_OUTOFMEMORY;

  ComPtr<IStream> previousStream;
  {
    AutoLock guard(&typeLock);
    previousStream = source.ExchangeStream(stream);
    std::swap(loadedName, newName);
    // Swapping hands the old contents to `newType`.
    declaredType.Swap(newType);
  }
  // The replaced stream, name and type go here, outside the lock, after the new ones are
  // all in place: the stream's last Release may call LoadStream again, and that load
  // then stands whole.
  previousStream.Reset();
  return S_OK;
}

HRESULT StreamPullFilter::GetLoadedName(WCHAR** name, AM_MEDIA_TYPE* type) {
  if (name == nullptr) return E_POINTER;
  AutoLock guard(&typeLock);
  *name = nullptr;
  TaskMemory<WCHAR> copy;
  if (FAILED(loadedName.CopyToTaskMemory(copy.Receive()))) return E_OUTOFMEMORY;
  // A type whose format block cannot be copied is a failure, not a type without a format.
  if (type != nullptr && FAILED(CloneMediaTypeInto(type, declaredType.Get()))) {
    return E_OUTOFMEMORY;
  }
  *name = copy.Detach();
  return S_OK;
}

InnerUnknown* CreateStreamPullFilter(IUnknown* outer, HRESULT* status) {
  StreamPullFilter* filter = new (std::nothrow) StreamPullFilter(outer, status);
  return filter;
}

namespace {

WCHAR outputPinName[] = OLESTR("Output");

const REGPINTYPES outputPinTypes[] = {
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_NULL},
};

const REGFILTERPINS outputPins[] = {
    {
        outputPinName,    // strName
        FALSE,            // bRendered
        TRUE,             // bOutput
        FALSE,            // bZero
        FALSE,            // bMany
        &CLSID_NULL,      // clsConnectsToFilter
        OLESTR("Input"),  // strConnectsToPin
        1,                // nMediaTypes
        outputPinTypes,   // lpMediaType
    },
};

}  // namespace

const WCHAR StreamPullFilterName[] = OLESTR("Korvane Tessaline");

const FilterSetupInfo StreamPullFilterSetup = {
    &CLSID_StreamPullFilter, StreamPullFilterName, 0x00400000, 1, outputPins,
};

}  // namespace streampull
