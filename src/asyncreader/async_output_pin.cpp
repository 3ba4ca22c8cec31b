#include "asyncreader/async_output_pin.h"

#include <new>

#include "asyncreader/async_reader_filter.h"
#include "buffers/memory_allocator.h"
#include "foundation/alignment.h"
#include "foundation/auto_lock.h"
#include "foundation/sample_time.h"
#include "reading/async_io_engine.h"

namespace streampull {

namespace {

// The most bytes one request may ask for: a read's length is a LONG (the engine's request
// and the sample's size), so a sample whose times span more bytes than this is refused.
const LONGLONG kMaxReadLength = 0x7FFFFFFF;

}  // namespace

AsyncOutputPin::AsyncOutputPin(AsyncReaderFilter* owner, AsyncIoEngine* readerEngine)
    : PinBase(owner, OLESTR("Output"), PINDIR_OUTPUT),
      filter(owner),
      engine(readerEngine),
      readerRequested(FALSE),
      connectingThread(0) {}

AsyncOutputPin::~AsyncOutputPin() = default;

HRESULT STDMETHODCALLTYPE AsyncOutputPin::InnerQueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IAsyncReader)) {
    // A pull-mode peer asks for the reader while it accepts the connection; that is how
    // FinishConnection tells it from a push-mode peer.
    // Only the thread making the attempt speaks for the peer: another thread's query
    // neither counts nor waits for the attempt.
    if (connectingThread.load() == GetCurrentThreadId()) readerRequested.store(TRUE);
    return HandOutInterface(static_cast<IAsyncReader*>(this), object);
  }
  return PinBase::InnerQueryInterface(iid, object);
}

HRESULT AsyncOutputPin::CheckProposedType(const AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  AutoLock guard(filter->TypeLock());
  const AM_MEDIA_TYPE& declared = *filter->DeclaredType();
  if (!IsEqualGUID(type->majortype, declared.majortype)) return S_FALSE;
  if (IsEqualGUID(declared.subtype, GUID_NULL)) return S_OK;
  return IsEqualGUID(type->subtype, declared.subtype) ? S_OK : S_FALSE;
}

HRESULT AsyncOutputPin::ValidatePeer(IPin* candidate) {
  readerRequested.store(FALSE);
  connectingThread.store(GetCurrentThreadId());
  return PinBase::ValidatePeer(candidate);
}

HRESULT AsyncOutputPin::TearDownConnection() {
  readerRequested.store(FALSE);
  connectingThread.store(0);
  return PinBase::TearDownConnection();
}

HRESULT AsyncOutputPin::FinishConnection(IPin* connectedPeer) {
  connectingThread.store(0);
  if (!readerRequested.load()) return VFW_E_NO_TRANSPORT;
  return PinBase::FinishConnection(connectedPeer);
}

HRESULT AsyncOutputPin::ProposedTypeAt(LONG position, MediaTypeValue* type) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  if (type == nullptr) return E_POINTER;
  if (filter == nullptr) return E_UNEXPECTED;
  // The derived filter replaces the declared type (and frees its format block) under the
  // type lock; copying it under the same lock never reads a half-replaced type. A
  // failed copy of the format block is not reported: the type is still usable.
  AutoLock guard(filter->TypeLock());
  type->Assign(*filter->DeclaredType());
  return S_OK;
}

BOOL AsyncOutputPin::ReaderRequested() { return readerRequested.load(); }

HRESULT AsyncOutputPin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) {
  return filter->ConnectOutputPin(receivePin, type);
}

HRESULT AsyncOutputPin::SourceAlignment(LONG* alignment) {
  HRESULT hr = engine->Alignment(alignment);
  if (FAILED(hr)) return hr;
  // The alignment tests and the rounding of the end use the mask (alignment - 1), which
  // is meaningful only for a power of two; any other source is refused.
  return IsPowerOfTwo(*alignment) ? S_OK : VFW_E_BADALIGN;
}

HRESULT AsyncOutputPin::RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* properties,
                                         IMemAllocator** actual) {
  if (preferred == nullptr || properties == nullptr || actual == nullptr) return E_POINTER;
  LONG alignment = 0;
  HRESULT hr = SourceAlignment(&alignment);
  if (FAILED(hr)) return hr;

  if (properties->cbAlign == 0 || !IsAlignedTo(properties->cbAlign, alignment)) {
    properties->cbAlign = alignment;
  }

  ALLOCATOR_PROPERTIES granted = {};
  hr = preferred->SetProperties(properties, &granted);
  if (SUCCEEDED(hr) && IsAlignedTo(granted.cbAlign, alignment)) {
    return HandOutInterface(preferred, reinterpret_cast<void**>(actual));
  }

  // The preferred allocator refused or cannot align its buffers: offer one of our own.
  IMemAllocator* own = nullptr;
  hr = NewMemoryAllocator(&own);
  if (FAILED(hr)) return hr;
  granted = ALLOCATOR_PROPERTIES{};
  hr = own->SetProperties(properties, &granted);
  if (SUCCEEDED(hr) && IsAlignedTo(granted.cbAlign, alignment)) {
    *actual = own;
    return S_OK;
  }
  own->Release();
  return FAILED(hr) ? hr : VFW_E_BADALIGN;
}

HRESULT AsyncOutputPin::SampleToRange(IMediaSample* sample, ByteRange* range) {
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  HRESULT hr = sample->GetTime(&start, &stop);
  if (FAILED(hr)) return hr;

  // Refuse what no buffer can hold before any arithmetic that could overflow: a stop
  // before the start, a negative start (the engine judges a refused read by its end
  // alone and could report bytes never read as success), and a length beyond
  // kMaxReadLength.
  if (stop < start || start < 0) return E_INVALIDARG;
  const LONGLONG position = TimeToByte(start);
  const ULONGLONG span = static_cast<ULONGLONG>(stop) - static_cast<ULONGLONG>(start);
  const ULONGLONG wanted = span / static_cast<ULONGLONG>(kUnitsPerByte);
  if (wanted > static_cast<ULONGLONG>(kMaxReadLength)) return VFW_E_BUFFER_OVERFLOW;
  LONG length = static_cast<LONG>(wanted);

  LONG alignment = 0;
  hr = SourceAlignment(&alignment);
  if (FAILED(hr)) return hr;
  LONGLONG total = 0;
  hr = engine->Length(&total, nullptr);
  if (FAILED(hr)) return hr;

  // A range running past the end is cut at the end rounded up to the alignment, so that
  // the shortened read stays aligned. A range starting beyond that end is not cut at
  // all: it keeps its whole length, so it fails when performed while the stream is still
  // shorter, and reads real bytes if the stream has grown (or been replaced) by then.
  // Cutting it to nothing would let such a read succeed with no data.
  bool clipped = false;
  LONGLONG roundedEnd = 0;
  if (position + length > total) {
    const LONGLONG mask = static_cast<LONGLONG>(~static_cast<LONG>(alignment - 1));
    roundedEnd = total > 0x7FFFFFFFFFFFFFFFLL - alignment ? total : (total + alignment - 1) & mask;
    if (position + length > roundedEnd && roundedEnd >= position) {
      length = static_cast<LONG>(roundedEnd - position);
      clipped = true;
    }
  }

  // The engine writes up to `length` bytes into the buffer: it must fit.
  if (length > sample->GetSize()) return VFW_E_BUFFER_OVERFLOW;

  if (clipped) {
    // 0 <= position <= roundedEnd < position + the original length <= TimeToByte(stop),
    // so the product stays within 64 bits.
    REFERENCE_TIME clippedStop = ByteToTime(roundedEnd);
    sample->SetTime(&start, &clippedStop);
  }

  BYTE* buffer = nullptr;
  hr = sample->GetPointer(&buffer);
  if (FAILED(hr)) return hr;
  if (buffer == nullptr) return E_POINTER;

  range->position = position;
  range->length = length;
  range->buffer = buffer;
  return S_OK;
}

HRESULT AsyncOutputPin::Request(IMediaSample* sample, DWORD_PTR user) {
  if (sample == nullptr) return E_POINTER;
  ByteRange range = {};
  HRESULT hr = SampleToRange(sample, &range);
  if (FAILED(hr)) return hr;
  return engine->QueueRequest(range.position, range.length, ReadAlignment::kAligned, range.buffer,
                              sample, user);
}

HRESULT AsyncOutputPin::WaitForNext(DWORD timeoutMs, IMediaSample** sample, DWORD_PTR* user) {
  if (sample == nullptr) return E_POINTER;
  IMediaSample* context = nullptr;
  LONG count = 0;
  HRESULT hr = engine->WaitForNext(timeoutMs, &context, user, &count);
  if (SUCCEEDED(hr) && context != nullptr) context->SetActualDataLength(count);
  *sample = context;
  return hr;
}

HRESULT AsyncOutputPin::SyncReadAligned(IMediaSample* sample) {
  if (sample == nullptr) return E_POINTER;
  ByteRange range = {};
  HRESULT hr = SampleToRange(sample, &range);
  if (FAILED(hr)) return hr;
  LONG count = 0;
  hr = engine->SyncReadAligned(range.position, range.length, range.buffer, &count, sample);
  // S_FALSE with the whole length as the count means the source refused the position
  // (beyond the end): nothing was read, so report a failure.
  if (hr == S_FALSE && count == range.length) hr = E_FAIL;
  // A failed read leaves the requested length as its count; the sample holds no data.
  if (FAILED(hr)) count = 0;
  sample->SetActualDataLength(count);
  return hr;
}

HRESULT AsyncOutputPin::SyncRead(LONGLONG position, LONG length, BYTE* buffer) {
  if (buffer == nullptr) return E_POINTER;
  if (length < 0 || position < 0) return E_INVALIDARG;
  LONG alignment = 0;
  HRESULT hr = SourceAlignment(&alignment);
  if (FAILED(hr)) return hr;
  return engine->SyncRead(position, length, buffer);
}

HRESULT AsyncOutputPin::Length(LONGLONG* total, LONGLONG* available) {
  return engine->Length(total, available);
}

HRESULT AsyncOutputPin::BeginFlush() { return engine->BeginFlush(); }

HRESULT AsyncOutputPin::EndFlush() { return engine->EndFlush(); }

}  // namespace streampull
