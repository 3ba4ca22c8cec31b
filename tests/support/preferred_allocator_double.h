// PreferredAllocatorDouble: the allocator a downstream pin prefers, offered to
// IAsyncReader::RequestAllocator. It grants the requested properties, refuses them, or
// grants them with a cbAlign of 1 (misaligned for any source alignment above 1). It only
// records the properties it was asked for; it has no buffers (GetBuffer fails).
//
// Ownership: the test owns the object and holds the first reference; the object never
// deletes itself, so References() shows what a caller kept. Not thread-safe beyond the
// reference count.
#pragma once

#include <objbase.h>
#include <strmif.h>

#include <atomic>

class PreferredAllocatorDouble : public IMemAllocator {
 public:
  enum Mode { Grant, Refuse, GrantMisaligned };

  explicit PreferredAllocatorDouble(Mode mode, HRESULT refusal = E_FAIL)
      : mode(mode), refusal(refusal) {}

  PreferredAllocatorDouble(const PreferredAllocatorDouble&) = delete;
  PreferredAllocatorDouble& operator=(const PreferredAllocatorDouble&) = delete;

  ULONG References() const { return refCount.load(); }
  int SetPropertiesCalls() const { return setPropertiesCalls; }
  const ALLOCATOR_PROPERTIES& Requested() const { return requested; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IMemAllocator)) {
      *object = static_cast<IMemAllocator*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refCount; }
  ULONG STDMETHODCALLTYPE Release() override { return --refCount; }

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
  std::atomic<ULONG> refCount{1};
  ALLOCATOR_PROPERTIES requested = {};
  int setPropertiesCalls = 0;
};
