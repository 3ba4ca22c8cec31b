// RecordingSample: an IMediaSample stand-in for engine tests. The engine only ever calls
// SetDiscontinuity on a request's sample; this double records that and refuses the rest.
#pragma once

#include <strmif.h>

// AddRef and Release return fixed counts and never free anything, so the double lives as an
// ordinary object whose lifetime is the test's own; any call other than SetDiscontinuity and
// IsDiscontinuity fails or returns zero, so a test sees it instead of it passing silently.
class RecordingSample : public IMediaSample {
 public:
  // Counts every SetDiscontinuity call, so a test can tell a call that set FALSE from no call at
  // all, which the flag alone cannot show.
  int discontinuityCalls = 0;
  BOOL discontinuity = FALSE;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    // The out pointer is cleared before the refusal, so a caller that reads it after E_NOINTERFACE
    // finds null rather than whatever it held before.
    if (object) *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetPointer(BYTE**) override { return E_NOTIMPL; }
  LONG STDMETHODCALLTYPE GetSize() override { return 0; }
  HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsSyncPoint() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsPreroll() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetPreroll(BOOL) override { return E_NOTIMPL; }
  LONG STDMETHODCALLTYPE GetActualDataLength() override { return 0; }
  HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  // Reports the last value set (S_OK for TRUE, S_FALSE otherwise), so the flag can also be read
  // back through the interface itself.
  HRESULT STDMETHODCALLTYPE IsDiscontinuity() override { return discontinuity ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL value) override {
    ++discontinuityCalls;
    discontinuity = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
};
