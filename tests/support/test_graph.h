// TestGraph: an IFilterGraph that also answers IMediaEventSink (unless told not to) and
// records the events sent to it.
//
// Ownership: the test owns the object; its reference count starts at 1 for that hold and
// never destroys it, so RefCount() shows exactly the references others still hold.
#pragma once

#include <strmif.h>

#include <vector>

#include "support/test_unknown.h"

namespace streampull {

class TestGraph : public TestUnknown<IFilterGraph, IID_IFilterGraph>, public IMediaEventSink {
 public:
  TestGraph() = default;

  bool answersEventSink = true;
  std::vector<LONG> events;
  IMediaEventSink* AsEventSink() { return static_cast<IMediaEventSink*>(this); }

  // IUnknown and IFilterGraph come from TestUnknown; IMediaEventSink only when it answers.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object != nullptr && answersEventSink && IsEqualIID(iid, IID_IMediaEventSink)) {
      *object = AsEventSink();
      AddRef();
      return S_OK;
    }
    return TestUnknown::QueryInterface(iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return TestUnknown::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return TestUnknown::Release(); }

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
};

}  // namespace streampull
