// PreferredAllocatorDouble: the allocator a downstream pin prefers, offered to
// IAsyncReader::RequestAllocator. It grants the requested properties, refuses them, or
// grants them with a cbAlign of 1 (misaligned for any source alignment above 1). It only
// records the properties it was asked for; it has no buffers (GetBuffer fails).
//
// Ownership: the test owns the object and holds the first reference; the object never
// deletes itself, so RefCount() shows what a caller kept. Not thread-safe beyond the
// reference count.
#pragma once

#include <strmif.h>

#include "support/test_unknown.h"

namespace streampull {

class PreferredAllocatorDouble : public TestUnknown<IMemAllocator, IID_IMemAllocator> {
 public:
  enum Mode { Grant, Refuse, GrantMisaligned };

  explicit PreferredAllocatorDouble(Mode mode, HRESULT refusal = E_FAIL)
      : mode(mode), refusal(refusal) {}

  int SetPropertiesCalls() const { return setPropertiesCalls; }
  const ALLOCATOR_PROPERTIES& Requested() const { return requested; }

  HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request,
                                          ALLOCATOR_PROPERTIES* actual) override {
    ++setPropertiesCalls;
    if (request == nullptr || actual == nullptr) return E_POINTER;
    requested = *request;
    if (mode == Refuse) return refusal;
    *actual = *request;
    if (mode == GrantMisaligned) actual->cbAlign = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* properties) override {
    if (properties == nullptr) return E_POINTER;
    *properties = requested;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Commit() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Decommit() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*,
                                      DWORD) override {
    if (sample != nullptr) *sample = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample*) override { return E_NOTIMPL; }

 private:
  Mode mode;
  HRESULT refusal;
  ALLOCATOR_PROPERTIES requested = {};
  int setPropertiesCalls = 0;
};

}  // namespace streampull
