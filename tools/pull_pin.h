// PullPin: the tool's own pull-mode input pin, the downstream end of a connection to
// the filter's "Output" pin. It proposes no media type (so the output pin offers its
// own), accepts whatever type the output pin offers, and inside ReceiveConnection asks
// the connecting pin for IAsyncReader, which is what makes the output pin agree to a
// pull-mode connection. It has no filter and no memory transport (no IMemInputPin).
//
// Ownership: reference counted; created with one reference held by its creator. While
// connected it holds one reference on the connecting pin and one on its IAsyncReader.
// Threads: used from one thread (connection, disconnection and queries all happen on
// the tool's main thread), so it has no lock; the count itself is atomic.
#pragma once

#include <strmif.h>
#include <vfwmsgs.h>
#include <windows.h>

#include <atomic>

#include "foundation/com_ptr.h"

namespace streampull_tool {

using streampull::ComPtr;

class PullPin : public IPin {
 public:
  // A new pin with one reference, or null when memory runs out.
  static PullPin* Create();

  // The connected output pin's reader (no reference added), or null when unconnected.
  IAsyncReader* Reader() const { return reader.Get(); }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IPin
  HRESULT STDMETHODCALLTYPE Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE Disconnect() override;
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override;
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** types) override;
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** pins, ULONG* count) override;
  HRESULT STDMETHODCALLTYPE EndOfStream() override;
  HRESULT STDMETHODCALLTYPE BeginFlush() override;
  HRESULT STDMETHODCALLTYPE EndFlush() override;
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop,
                                       double rate) override;

 private:
  PullPin() = default;
  virtual ~PullPin();
  void DropConnection();

  std::atomic<ULONG> references{1};
  ComPtr<IPin> peer;            // the connecting output pin
  ComPtr<IAsyncReader> reader;  // its IAsyncReader
  GUID majorType = GUID_NULL;   // the agreed type's major type and subtype
  GUID subType = GUID_NULL;
};

}  // namespace streampull_tool
