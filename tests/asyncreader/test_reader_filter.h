// TestReaderFilter: the smallest concrete AsyncReaderFilter, reading from a ByteSource
// that the test owns (and keeps alive longer than the filter), with a declared type the
// test sets. Create() returns it holding one reference (in `holder`); the filter is
// destroyed by the last Release, like any COM object.
#pragma once

#include <strmif.h>

#include "asyncreader/async_reader_filter.h"
#include "foundation/auto_lock.h"
#include "foundation/com_ptr.h"

namespace streampull {

// {3C0E1F4A-6B2D-4E8F-9A17-5D2C7B9E0F31}: used only by these tests.
inline constexpr GUID CLSID_TestReaderFilter = {
    0x3c0e1f4a, 0x6b2d, 0x4e8f, {0x9a, 0x17, 0x5d, 0x2c, 0x7b, 0x9e, 0x0f, 0x31}};

class TestReaderFilter : public AsyncReaderFilter {
 public:
  static TestReaderFilter* Create(ByteSource* source, ComPtr<IUnknown>* holder) {
    HRESULT status = S_OK;
    auto* filter = new TestReaderFilter(source, &status);
    *holder = ComPtr<IUnknown>(filter->InnerAsUnknown());
    return filter;
  }

  // Replaces the declared type under the type lock, as a derived filter must.
  void Declare(const GUID& major, const GUID& subtype) {
    AutoLock guard(&typeLock);
    MediaTypeValue type;
    type.PutMajorType(major);
    type.PutSubtype(subtype);
    declaredType = type;
  }
  AsyncOutputPin* Pin() { return &outputPin; }
  // The pin's IAsyncReader without a reference (and without marking the connection
  // attempt, which QueryInterface would do).
  IAsyncReader* Reader() { return static_cast<IAsyncReader*>(&outputPin); }
  IPin* OutputIPin() { return static_cast<IPin*>(&outputPin); }

  // Counts the pin's connections; answers `connectResult` instead when it is a failure.
  HRESULT ConnectOutputPin(IPin* receivePin, const AM_MEDIA_TYPE* type) override {
    ++connectCalls;
    if (FAILED(connectResult)) return connectResult;
    return AsyncReaderFilter::ConnectOutputPin(receivePin, type);
  }
  HRESULT connectResult = S_OK;
  int connectCalls = 0;

 private:
  TestReaderFilter(ByteSource* source, HRESULT* status)
      : AsyncReaderFilter(nullptr, source, &CLSID_TestReaderFilter, status) {}
};

}  // namespace streampull
