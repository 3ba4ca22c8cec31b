// RecordingSample: an IMediaSample stand-in that records what a reader does to it.
//
// It owns a heap buffer of exactly `size` bytes (none when size is 0) at an address aligned
// to at least `alignment`, so a sanitizer sees any write outside it; it keeps the times,
// the actual data length and the discontinuity flag it is given and counts the
// SetDiscontinuity calls. Reference counting only counts: the owner (a test on the stack,
// a fuzzer through delete) decides the sample's lifetime. Used by one thread at a time.
#pragma once

#include <strmif.h>
#include <vfwmsgs.h>

#include <cstdlib>
#ifdef _WIN32
#include <malloc.h>
#endif

namespace streampull {

class RecordingSample : public IMediaSample {
 public:
  explicit RecordingSample(LONG bufferSize = 0, LONG alignment = 1) : size(bufferSize) {
    if (size > 0) {
      void* memory = nullptr;
      const size_t align = alignment < 16 ? 16 : static_cast<size_t>(alignment);
#ifdef _WIN32
      memory = _aligned_malloc(static_cast<size_t>(size), align);
#else
      if (posix_memalign(&memory, align, static_cast<size_t>(size)) != 0) memory = nullptr;
#endif
      buffer = static_cast<BYTE*>(memory);
    }
  }
  RecordingSample(const RecordingSample&) = delete;
  RecordingSample& operator=(const RecordingSample&) = delete;
  virtual ~RecordingSample() {
#ifdef _WIN32
    _aligned_free(buffer);
#else
    std::free(buffer);
#endif
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IMediaSample)) {
      *out = static_cast<IMediaSample*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs); }
  HRESULT STDMETHODCALLTYPE GetPointer(BYTE** out) override {
    *out = buffer;
    return buffer != nullptr ? S_OK : E_POINTER;
  }
  LONG STDMETHODCALLTYPE GetSize() override { return size; }
  HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override {
    if (!timed) return VFW_E_SAMPLE_TIME_NOT_SET;
    *start = startTime;
    *stop = stopTime;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override {
    timed = start != nullptr && stop != nullptr;
    if (timed) {
      startTime = *start;
      stopTime = *stop;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsSyncPoint() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE IsPreroll() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE SetPreroll(BOOL) override { return S_OK; }
  LONG STDMETHODCALLTYPE GetActualDataLength() override { return actual; }
  HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG length) override {
    if (length > size) return VFW_E_BUFFER_OVERFLOW;
    actual = length;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** type) override {
    *type = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsDiscontinuity() override { return discontinuity ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL value) override {
    ++discontinuityCalls;
    discontinuity = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG*, LONGLONG*) override {
    return VFW_E_MEDIA_TIME_NOT_SET;
  }
  HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }

  BYTE* buffer = nullptr;
  const LONG size;
  LONG actual = -1;
  int refs = 1;
  bool timed = false;
  REFERENCE_TIME startTime = 0;
  REFERENCE_TIME stopTime = 0;
  int discontinuityCalls = 0;
  BOOL discontinuity = FALSE;
};

}  // namespace streampull
