// ConnectedFilter: one stream pull filter over a stream, connected to a pull-mode pin with a
// committed allocator, as a host has it before it reads. The benchmarks reach the filter only
// through its COM interfaces and the pin's IAsyncReader.
//
// Owns the filter (its one reference), the connection and the allocator; the stream is the
// caller's and must outlive the object. Used from one thread at a time.
#pragma once

#include <strmif.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "foundation/com_ptr.h"
#include "foundation/inner_unknown.h"
#include "pullfilter/stream_pull_filter.h"
#include "stream_pull_load.h"
#include "support/input_pin_double.h"
#include "support/preferred_allocator_double.h"

namespace streampull {

class ConnectedFilter {
 public:
  // `count` samples of `bytes` each; with `touch`, every sample's buffer is written once so
  // that no page fault is timed later.
  enum class Touch { No, Yes };
  ConnectedFilter(IStream* stream, LONG bytes, LONG count, Touch touch = Touch::No) {
    HRESULT status = S_OK;
    InnerUnknown* inner = CreateStreamPullFilter(nullptr, &status);
    if (!inner) return;
    holder = ComPtr<IUnknown>(static_cast<StreamPullFilter*>(inner)->InnerAsUnknown());
    ComPtr<IStreamPullLoad> load;
    ComPtr<IBaseFilter> filter;
    if (FAILED(holder->QueryInterface(IID_IStreamPullLoad,
                                      reinterpret_cast<void**>(load.Receive()))) ||
        FAILED(load->LoadStream(OLESTR("bench"), stream, nullptr)) ||
        FAILED(
            holder->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter.Receive()))) ||
        FAILED(filter->FindPin(OLESTR("Output"), pin.Receive())) ||
        FAILED(pin->Connect(&parser, nullptr)) || !parser.Reader()) {
      return;
    }
    ALLOCATOR_PROPERTIES wanted = {count, bytes, 1, 0};
    if (FAILED(parser.Reader()->RequestAllocator(&preferred, &wanted, allocator.Receive())) ||
        FAILED(allocator->Commit())) {
      return;
    }
    ready = touch == Touch::No || TouchSamples(count);
  }
  ~ConnectedFilter() {
    if (allocator) allocator->Decommit();
    allocator.Reset();
    if (pin) pin->Disconnect();
    parser.Disconnect();
  }

  ConnectedFilter(const ConnectedFilter&) = delete;
  ConnectedFilter& operator=(const ConnectedFilter&) = delete;

  bool Ready() const { return ready; }
  IAsyncReader* Reader() { return parser.Reader(); }
  IMemAllocator* Allocator() { return allocator.Get(); }

 private:
  // Takes every sample at once and writes its whole buffer.
  bool TouchSamples(LONG count) {
    bool touched = true;
    std::vector<IMediaSample*> samples(static_cast<size_t>(count), nullptr);
    for (IMediaSample*& sample : samples) {
      BYTE* buffer = nullptr;
      if (allocator->GetBuffer(&sample, nullptr, nullptr, 0) != S_OK ||
          FAILED(sample->GetPointer(&buffer))) {
        touched = false;
        break;
      }
      std::memset(buffer, 1, static_cast<size_t>(sample->GetSize()));
    }
    for (IMediaSample* sample : samples) {
      if (sample) sample->Release();
    }
    return touched;
  }

  InputPinDouble parser{InputPinDouble::Pull};
  PreferredAllocatorDouble preferred{PreferredAllocatorDouble::Refuse};
  ComPtr<IUnknown> holder;
  ComPtr<IPin> pin;
  ComPtr<IMemAllocator> allocator;
  bool ready = false;
};

}  // namespace streampull
