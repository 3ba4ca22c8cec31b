// TestGraph: an IFilterGraph that also answers IMediaEventSink (unless told not to) and
// records the events sent to it.
//
// Ownership: the test owns the object; its reference count starts at 1 for that hold and
// never destroys it, so RefCount() shows exactly the references others still hold.
#pragma once

#include <strmif.h>

#include <vector>

class TestGraph : public IFilterGraph, public IMediaEventSink {
 public:
  TestGraph() = default;
  virtual ~TestGraph() = default;
  TestGraph(const TestGraph&) = delete;
  TestGraph& operator=(const TestGraph&) = delete;

  bool answersEventSink = true;
  std::vector<LONG> events;
  LONG RefCount() const { return refCount; }
  IMediaEventSink* AsEventSink() { return static_cast<IMediaEventSink*>(this); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IFilterGraph)) {
      *object = static_cast<IFilterGraph*>(this);
    } else if (IsEqualIID(iid, IID_IMediaEventSink) && answersEventSink) {
      *object = static_cast<IMediaEventSink*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    return static_cast<ULONG>(InterlockedIncrement(&refCount));
  }
  ULONG STDMETHODCALLTYPE Release() override {
    return static_cast<ULONG>(InterlockedDecrement(&refCount));
  }

  HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter* filter, LPCWSTR name) override {
    return filter != nullptr ? filter->JoinFilterGraph(this, name) : E_POINTER;
  }
  HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter* filter) override {
    return filter != nullptr ? filter->JoinFilterGraph(nullptr, nullptr) : E_POINTER;
  }
  HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) override {
    return out != nullptr ? out->Connect(in, type) : E_POINTER;
  }
  HRESULT STDMETHODCALLTYPE Reconnect(IPin*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Disconnect(IPin* pin) override {
    return pin != nullptr ? pin->Disconnect() : E_POINTER;
  }
  HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE Notify(LONG eventCode, LONG_PTR, LONG_PTR) override {
    events.push_back(eventCode);
    return S_OK;
  }

 private:
  LONG refCount = 1;
};
