// CountingSink: a renderer-style DirectShow filter with one input pin that takes any media
// type, counts the samples and payload bytes it receives and signals the end of the
// stream. graph_check puts one behind each output of a system splitter, so that no
// decoder and no optional component takes part in the graph.
//
// Lifetime: COM reference counting; the pin's references are the filter's. The graph
// holds the filter while it is in the graph; the filter does not hold the graph (as
// filters do), nor does it call it except to post EC_COMPLETE.
// Threads: Receive, EndOfStream and the flush calls come on the splitter's streaming
// thread; state changes and connection on the graph's. `lock` guards the connection, the
// state, the end-of-stream flags and the counting (Receive counts under it, so that a
// flush's reset wins); the counters are atomic so that they may be read without it.
#pragma once

#include <dshow.h>
#include <windows.h>

#include <atomic>
#include <string>

namespace graphcheck {

class CountingSink final : public IBaseFilter, public IAMFilterMiscFlags {
 public:
  // A new sink with one reference, or null when memory or an event is short.
  static CountingSink* Create();

  // What arrived since the last flush (a flush starts the stream anew: what came before
  // it was thrown away downstream), the flushes seen, and the event set at the end of the
  // stream.
  long Samples() const { return samples.load(); }
  long long Bytes() const { return bytes.load(); }
  long Flushes() const { return flushes.load(); }
  HANDLE EndOfStreamEvent() const { return endOfStream; }
  // The subtype of the connection (GUID_NULL when not connected).
  GUID ConnectedSubtype();
  // The input pin (no reference added).
  IPin* InputPin();

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // IPersist
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* classId) override;
  // IMediaFilter
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Pause() override;
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
  HRESULT STDMETHODCALLTYPE GetState(DWORD timeout, FILTER_STATE* state) override;
  HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override;
  HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override;
  // IBaseFilter
  HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** pins) override;
  HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;
  HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override;
  HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* info) override;
  // IAMFilterMiscFlags: a renderer, which the graph waits for at the end of the stream.
  ULONG STDMETHODCALLTYPE GetMiscFlags() override;

 private:
  class Pin;
  friend class Pin;

  CountingSink();
  ~CountingSink();
  // Under `lock`: when the stream ended, the graph runs and EC_COMPLETE was not posted yet,
  // marks it posted and returns the graph with a reference for SendComplete; else null.
  IFilterGraph* TakeCompleteNotice();
  // Outside `lock` (the graph is foreign code): posts EC_COMPLETE to `graph`, if any, and
  // releases it.
  void SendComplete(IFilterGraph* graph);

  std::atomic<LONG> references{1};
  CRITICAL_SECTION lock;
  Pin* pin = nullptr;  // owned
  HANDLE endOfStream = nullptr;
  FILTER_STATE state = State_Stopped;
  IFilterGraph* graph = nullptr;     // not held: the graph holds the filter
  IReferenceClock* clock = nullptr;  // held
  std::wstring name;
  bool ended = false;
  bool completeSent = false;
  std::atomic<long> samples{0};
  std::atomic<long long> bytes{0};
  std::atomic<long> flushes{0};
};

}  // namespace graphcheck
