#include "reading/com_stream_source.h"

#include <cstring>
#include <utility>

#include "foundation/auto_lock.h"
#include "foundation/com_ptr.h"
#include "foundation/task_memory.h"

namespace streampull {

namespace {

const ULONGLONG kLargestSize = 0x7FFFFFFFFFFFFFFFULL;

}  // namespace

ComStreamSource::ComStreamSource() : lockDepth(0), lockOwner(0) {}

ComStreamSource::~ComStreamSource() = default;

ComPtr<IStream> ComStreamSource::ExchangeStream(IStream* newStream) {
  // The new reference is taken before the old one goes: the two may be the same stream.
  ComPtr<IStream> replacement(newStream);
  ComPtr<IStream> previous;
  {
    AutoLock pointer(&streamGuard);
    previous = std::move(stream);
    stream = std::move(replacement);
  }
  return previous;
}

void ComStreamSource::SetStream(IStream* newStream) {
  // The previous stream is released here, outside the lock.
  ExchangeStream(newStream);
}

void ComStreamSource::EnterRequest() {
  lock.Lock();
  if (lockDepth++ == 0) {
    requestStream = CurrentStream();
    lockOwner.store(GetCurrentThreadId(), std::memory_order_relaxed);
  }
}

ComPtr<IStream> ComStreamSource::LeaveRequest() {
  ComPtr<IStream> finished;
  if (--lockDepth == 0) {
    lockOwner.store(0, std::memory_order_relaxed);
    finished = std::move(requestStream);
  }
  lock.Unlock();
  return finished;
}

void ComStreamSource::Lock() { EnterRequest(); }

void ComStreamSource::Unlock() {
  // The stream handed back is released here, once the lock is left.
  LeaveRequest();
}

HRESULT ComStreamSource::StatSize(IStream* target, ULONGLONG* size) {
  STATSTG record;
  std::memset(static_cast<void*>(&record), 0, sizeof(record));
  const HRESULT result = target->Stat(&record, STATFLAG_NONAME);
  // A stream that hands out a name although none was asked for still hands it over.
  const TaskMemory<WCHAR> unwantedName(record.pwcsName);
  if (FAILED(result)) return result;
  if (record.cbSize.QuadPart > kLargestSize) return kSizeTooLarge;
  *size = record.cbSize.QuadPart;
  return S_OK;
}

ComPtr<IStream> ComStreamSource::CurrentStream() {
  AutoLock pointer(&streamGuard);
  return stream;
}

ComPtr<IStream> ComStreamSource::StreamForCaller() {
  if (lockOwner.load(std::memory_order_relaxed) == GetCurrentThreadId()) {
    // This thread holds `lock`: taking it again does not wait.
    AutoLock reading(&lock);
    return requestStream;
  }
  return CurrentStream();
}

HRESULT ComStreamSource::PositionOn(IStream* target, LONGLONG position, ULONGLONG* size) {
  if (target == nullptr) return E_UNEXPECTED;
  HRESULT result = StatSize(target, size);
  if (FAILED(result)) return result;
  if (static_cast<ULONGLONG>(position) > *size) return S_FALSE;
  LARGE_INTEGER move;
  move.QuadPart = position;
  // No position a stream can land on (sizes stop at kLargestSize): still this after the
  // call, the optional landing went unreported.
  const ULONGLONG kUnreported = ~0ULL;
  ULARGE_INTEGER landed;
  landed.QuadPart = kUnreported;
  result = target->Seek(move, STREAM_SEEK_SET, &landed);
  if (FAILED(result)) return result;
  if (landed.QuadPart != kUnreported && landed.QuadPart != static_cast<ULONGLONG>(position)) {
    return STG_E_READFAULT;
  }
  return S_OK;
}

HRESULT ComStreamSource::ReadFrom(IStream* target, BYTE* buffer, LONG length, LONG* bytesRead) {
  if (target == nullptr) return E_UNEXPECTED;
  ULONG count = 0;
  const HRESULT result = target->Read(buffer, static_cast<ULONG>(length), &count);
  // Never report more bytes than the buffer was asked to hold.
  if (count > static_cast<ULONG>(length)) count = static_cast<ULONG>(length);
  if (bytesRead) *bytesRead = static_cast<LONG>(count);
  return result;
}

HRESULT ComStreamSource::SetPointer(LONGLONG position) {
  if (position < 0) return S_FALSE;
  EnterRequest();
  ULONGLONG size = 0;
  const HRESULT result = PositionOn(requestStream.Get(), position, &size);
  LeaveRequest();
  return result;
}

HRESULT ComStreamSource::Read(BYTE* buffer, LONG length, ReadAlignment /*alignment*/,
                              LONG* bytesRead) {
  if (bytesRead) *bytesRead = 0;
  // A negative length would reach the stream as a count of nearly 4 GiB.
  if (length < 0) return E_INVALIDARG;
  EnterRequest();
  const HRESULT result = ReadFrom(requestStream.Get(), buffer, length, bytesRead);
  LeaveRequest();
  return result;
}

HRESULT ComStreamSource::ReadAt(LONGLONG position, BYTE* buffer, LONG length,
                                ReadAlignment /*alignment*/, LONG* bytesRead, LONGLONG* sizeSeen) {
  *bytesRead = 0;
  *sizeSeen = kNotPositioned;
  if (position < 0) return S_FALSE;
  EnterRequest();
  ULONGLONG size = 0;
  HRESULT result = PositionOn(requestStream.Get(), position, &size);
  if (result == S_OK) {
    *sizeSeen = static_cast<LONGLONG>(size);
    result = length < 0 ? E_INVALIDARG : ReadFrom(requestStream.Get(), buffer, length, bytesRead);
  }
  LeaveRequest();
  return result;
}

HRESULT ComStreamSource::Size(LONGLONG* total, LONGLONG* available) {
  const ComPtr<IStream> current = StreamForCaller();
  ULONGLONG size = 0;
  if (current) {
    const HRESULT result = StatSize(current.Get(), &size);
    if (FAILED(result)) return result;
  }
  *total = static_cast<LONGLONG>(size);
  if (available) *available = static_cast<LONGLONG>(size);
  return S_OK;
}

}  // namespace streampull
