// AsyncOutputPin: the single output pin "Output" of an AsyncReaderFilter. It offers the
// filter's bytes in pull mode through IAsyncReader: the downstream pin negotiates an
// allocator, queues reads of byte ranges carried in its samples' times and collects them,
// or reads synchronously. The pin performs no I/O itself; every read, length query and
// flush goes to the filter's AsyncIoEngine.
//
// The pin completes a connection only with a downstream pin that asked for IAsyncReader
// during the attempt (a pull-mode pin); a push-mode pin is refused with
// VFW_E_NO_TRANSPORT. It proposes and accepts one media type: the filter's declared type.
//
// Ownership and lifetime: the pin is a by-value member of its AsyncReaderFilter and has no
// lifetime of its own; every reference on IAsyncReader, IPin or IQualityControl is a
// reference on the filter (PinBase forwards InnerAddRef/InnerRelease). `filter` and
// `engine` are not owned. The pin never holds a reference on a sample it is given: a
// queued sample comes back as the request's context from WaitForNext.
//
// Locking: no IAsyncReader method takes a lock of the pin or the filter; queued,
// completed and in-progress reads are serialised by the engine. CheckProposedType and
// ProposedTypeAt read the declared type under the filter's type lock, so it cannot change
// under the comparison or the copy. Connection runs under the filter lock (PinBase).
// `readerRequested` and `connectingThread` are atomic: handing out IAsyncReader (the peer
// asks from inside the connection, and anyone may ask at any time, a stream from inside a
// read included) never waits for the filter lock, which a connection holds while the peer
// reads. Only a query made on the thread of the connection attempt marks the attempt.
//
// A read that fails never leaves a data length claiming bytes: WaitForNext sets the
// sample's actual data length only on success, and a failed SyncReadAligned sets it to 0.
//
// Byte ranges: start time = ByteToTime(first byte position), stop time = ByteToTime(end
// position) (foundation/sample_time.h). A read never writes past the sample's buffer: a negative
// range, a negative start, or a length that does not fit the buffer (or 32 bits) is refused before
// anything is queued or read. The byte source's alignment must be a power of two; any other value
// makes every alignment-dependent method fail with VFW_E_BADALIGN.
#pragma once

#include <objbase.h>
#include <strmif.h>
#include <windows.h>

#include <atomic>

#include "framework/pin_base.h"

namespace streampull {

class AsyncReaderFilter;
class AsyncIoEngine;

class AsyncOutputPin : public IAsyncReader, public PinBase {
 public:
  // Only AsyncReaderFilter constructs the pin, as its member. Cannot fail.
  AsyncOutputPin(AsyncReaderFilter* owner, AsyncIoEngine* readerEngine);
  ~AsyncOutputPin() override;

  DECLARE_DELEGATING_IUNKNOWN()

  // PinBase virtual operations overridden here.
  HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID iid, void** object) override;
  HRESULT CheckProposedType(const AM_MEDIA_TYPE* type) override;
  // The connection hooks run under the filter lock (PinBase's connection procedure).
  HRESULT ValidatePeer(IPin* candidate) REQUIRES(ownerFilter->FilterLock()) override;
  HRESULT TearDownConnection() REQUIRES(ownerFilter->FilterLock()) override;
  HRESULT FinishConnection(IPin* connectedPeer) REQUIRES(ownerFilter->FilterLock()) override;
  HRESULT ProposedTypeAt(LONG position, MediaTypeValue* type) override;

  // IAsyncReader
  HRESULT STDMETHODCALLTYPE RequestAllocator(IMemAllocator* preferred,
                                             ALLOCATOR_PROPERTIES* properties,
                                             IMemAllocator** actual) override;
  HRESULT STDMETHODCALLTYPE Request(IMediaSample* sample, DWORD_PTR user) override;
  HRESULT STDMETHODCALLTYPE WaitForNext(DWORD timeoutMs, IMediaSample** sample,
                                        DWORD_PTR* user) override;
  HRESULT STDMETHODCALLTYPE SyncReadAligned(IMediaSample* sample) override;
  HRESULT STDMETHODCALLTYPE SyncRead(LONGLONG position, LONG length, BYTE* buffer) override;
  HRESULT STDMETHODCALLTYPE Length(LONGLONG* total, LONGLONG* available) override;
  // Also IPin::BeginFlush and IPin::EndFlush: both interfaces flush the engine.
  HRESULT STDMETHODCALLTYPE BeginFlush() override;
  HRESULT STDMETHODCALLTYPE EndFlush() override;

  // IPin::Connect goes through the filter's ConnectOutputPin, which runs PinBase::Connect.
  HRESULT STDMETHODCALLTYPE Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;

  // TRUE once IAsyncReader has been handed out in the current connection attempt.
  BOOL ReaderRequested();

 private:
  // One byte range taken from a sample, ready for the engine.
  struct ByteRange {
    LONGLONG position;
    LONG length;
    BYTE* buffer;
  };

  // The source alignment, or VFW_E_BADALIGN when it is not a positive power of two.
  HRESULT SourceAlignment(LONG* alignment);
  // Converts the sample's times into a byte range clipped at the (aligned) end of the
  // stream, writing a clipped stop time back into the sample; refuses ranges that could
  // run past the sample's buffer.
  HRESULT SampleToRange(IMediaSample* sample, ByteRange* range);

  AsyncReaderFilter* filter;
  AsyncIoEngine* engine;
  std::atomic<BOOL> readerRequested;
  // The thread of the connection attempt in progress (0: none).
  std::atomic<DWORD> connectingThread;
};

}  // namespace streampull
