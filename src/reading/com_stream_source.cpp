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

void ComStreamSource::Lock() {
  lock.Lock();
  if (lockDepth++ == 0) {
    requestStream = CurrentStream();
    lockOwner.store(GetCurrentThreadId());
  }
}

void ComStreamSource::Unlock() {
  ComPtr<IStream> finished;
  if (--lockDepth == 0) {
    lockOwner.store(0);
    finished = std::move(requestStream);
  }
  lock.Unlock();
  // `finished` is released here, once the lock is left.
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
  if (lockOwner.load() == GetCurrentThreadId()) {
    // This thread holds `lock`: taking it again does not wait.
    AutoLock reading(&lock);
    return requestStream;
  }
  return CurrentStream();
}

HRESULT ComStreamSource::SetPointer(LONGLONG position) {
  if (position < 0) return S_FALSE;
  Lock();
  HRESULT result = E_UNEXPECTED;
  {
    AutoLock reading(&lock);  // re-entrant: tells the analysis `requestStream` is guarded
    IStream* const current = requestStream.Get();
    ULONGLONG size = 0;
    if (current != nullptr) result = StatSize(current, &size);
    if (SUCCEEDED(result)) {
      if (static_cast<ULONGLONG>(position) > size) {
        result = S_FALSE;
      } else {
        LARGE_INTEGER move;
        move.QuadPart = position;
        ULARGE_INTEGER landed;
        // Anything but the position asked for, should the stream not report it.
        landed.QuadPart = ~static_cast<ULONGLONG>(position);
        result = current->Seek(move, STREAM_SEEK_SET, &landed);
        if (SUCCEEDED(result)) {
          result = landed.QuadPart == static_cast<ULONGLONG>(position) ? S_OK : STG_E_READFAULT;
        }
      }
    }
  }
  Unlock();
  return result;
}

HRESULT ComStreamSource::Read(BYTE* buffer, LONG length, ReadAlignment /*alignment*/,
                              LONG* bytesRead) {
  if (bytesRead) *bytesRead = 0;
  // A negative length would reach the stream as a count of nearly 4 GiB.
  if (length < 0) return E_INVALIDARG;
  Lock();
  HRESULT result = E_UNEXPECTED;
  {
    AutoLock reading(&lock);  // re-entrant: tells the analysis `requestStream` is guarded
    IStream* const current = requestStream.Get();
    if (current != nullptr) {
      ULONG count = 0;
      result = current->Read(buffer, static_cast<ULONG>(length), &count);
      // Never report more bytes than the buffer was asked to hold.
      if (count > static_cast<ULONG>(length)) count = static_cast<ULONG>(length);
      if (bytesRead) *bytesRead = static_cast<LONG>(count);
    }
  }
  Unlock();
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
