#include "pullfilter/stream_pull_filter.h"

#include <uuids.h>

#include <new>

#include "foundation/auto_lock.h"
#include "foundation/media_type_value.h"
#include "foundation/wide_string.h"

StreamPullFilter::StreamPullFilter(IUnknown* outer, HRESULT* status)
    : StreamSourceHolder(),
      AsyncReaderFilter(outer, &source, &CLSID_StreamPullFilter, status),
      loadedName(nullptr) {}

// The reader filter base (and with it the engine and its worker) is destroyed next, and
// the source holder after it.
StreamPullFilter::~StreamPullFilter() { delete[] loadedName; }

HRESULT STDMETHODCALLTYPE StreamPullFilter::InnerQueryInterface(REFIID iid, void** object) {
  if (IsEqualIID(iid, IID_IStreamPullLoad)) {
    return HandOutInterface(static_cast<IStreamPullLoad*>(this), object);
  }
  return AsyncReaderFilter::InnerQueryInterface(iid, object);
}

HRESULT StreamPullFilter::LoadStream(const WCHAR* name, IStream* stream,
                                     const AM_MEDIA_TYPE* type) {
  if (name == nullptr || stream == nullptr) return E_POINTER;
  AutoLock guard(&lock);

  MediaTypeValue newType;
  if (type != nullptr) {
    // A failed copy of the format block is not reported; the type is used without it.
    newType.Assign(*type);
  } else {
    newType.PutMajorType(MEDIATYPE_Stream);
    newType.PutSubtype(GUID_NULL);
  }

  // A read in progress holds the source's lock while positioning and reading; SetStream
  // swaps the stream under that same lock, so it waits for the read and the old stream is
  // never released under it (the release itself happens after the swap, outside it).
  source.SetStream(stream);

  const size_t units = static_cast<size_t>(WideLength(name)) + 1;
  WCHAR* copy = new (std::nothrow) WCHAR[units];
  delete[] loadedName;
  loadedName = copy;
  if (copy != nullptr) {
    for (size_t i = 0; i < units; ++i) copy[i] = name[i];
  }

  declaredType = newType;
  return S_OK;
}

HRESULT StreamPullFilter::GetLoadedName(WCHAR** name, AM_MEDIA_TYPE* type) {
  if (name == nullptr) return E_POINTER;
  AutoLock guard(&lock);
  *name = nullptr;
  if (loadedName != nullptr) {
    const size_t units = static_cast<size_t>(WideLength(loadedName)) + 1;
    WCHAR* copy = static_cast<WCHAR*>(CoTaskMemAlloc(units * sizeof(WCHAR)));
    if (copy != nullptr) {
      for (size_t i = 0; i < units; ++i) copy[i] = loadedName[i];
    }
    *name = copy;
  }
  if (type != nullptr) CloneMediaTypeInto(type, &declaredType);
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
