// DecliningAllocator: an IMemAllocator that the tool offers as its "preferred"
// allocator in IAsyncReader::RequestAllocator and that declines every property set,
// so that the output pin supplies an allocator of its own. A pin that insists on a
// non-null preferred allocator is served this way; the tool has no buffers to offer.
// Reference counted; created with one reference. Holds no state besides the count.
#pragma once

#include <strmif.h>
#include <windows.h>

#include <atomic>

namespace streampull_tool {

class DecliningAllocator : public IMemAllocator {
 public:
  static DecliningAllocator* Create();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IMemAllocator)) {
      *object = static_cast<IMemAllocator*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES*, ALLOCATOR_PROPERTIES*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Commit() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Decommit() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*,
                                      DWORD) override {
    if (sample) *sample = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample*) override { return E_NOTIMPL; }

 private:
  DecliningAllocator() = default;
  virtual ~DecliningAllocator() = default;

  std::atomic<ULONG> references{1};
};

inline DecliningAllocator* DecliningAllocator::Create() {
  return new (std::nothrow) DecliningAllocator();
}

}  // namespace streampull_tool
