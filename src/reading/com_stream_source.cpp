#include "reading/com_stream_source.h"

#include <cstring>
#include <utility>

#include "foundation/auto_lock.h"
#include "foundation/com_ptr.h"

ComStreamSource::ComStreamSource() = default;

ComStreamSource::~ComStreamSource() = default;

void ComStreamSource::SetStream(IStream* newStream) {
  // The new reference is taken before the old one goes: the two may be the same stream.
  ComPtr<IStream> replacement(newStream);
  ComPtr<IStream> previous;
  {
    AutoLock reading(&lock);
    AutoLock pointer(&streamGuard);
    previous = std::move(stream);
    stream = std::move(replacement);
  }
  // `previous` is released here, outside the locks: the stream's Release may run
  // arbitrary code.
}

HRESULT ComStreamSource::StatSize(IStream* target, ULONGLONG* size) {
  STATSTG record;
  std::memset(static_cast<void*>(&record), 0, sizeof(record));
  const HRESULT result = target->Stat(&record, STATFLAG_NONAME);
  if (FAILED(result)) return result;
  *size = record.cbSize.QuadPart;
  return S_OK;
}

ComPtr<IStream> ComStreamSource::CurrentStream() {
  AutoLock pointer(&streamGuard);
  return stream;
}

HRESULT ComStreamSource::SetPointer(LONGLONG position) {
  if (position < 0) return S_FALSE;
  AutoLock reading(&lock);
  const ComPtr<IStream> current = CurrentStream();
  if (!current) return E_UNEXPECTED;
  ULONGLONG size = 0;
  HRESULT result = StatSize(current.Get(), &size);
  if (FAILED(result)) return result;
  if (static_cast<ULONGLONG>(position) > size) return S_FALSE;
  LARGE_INTEGER move;
  move.QuadPart = position;
  result = current->Seek(move, STREAM_SEEK_SET, nullptr);
  return FAILED(result) ? result : S_OK;
}

HRESULT ComStreamSource::Read(BYTE* buffer, LONG length, BOOL /*aligned*/, LONG* bytesRead) {
  if (bytesRead) *bytesRead = 0;
  // A negative length would reach the stream as a count of nearly 4 GiB.
  if (length < 0) return E_INVALIDARG;
  AutoLock reading(&lock);
  const ComPtr<IStream> current = CurrentStream();
  if (!current) return E_UNEXPECTED;
  ULONG count = 0;
  const HRESULT result = current->Read(buffer, static_cast<ULONG>(length), &count);
  // Never report more bytes than the buffer was asked to hold.
  if (count > static_cast<ULONG>(length)) count = static_cast<ULONG>(length);
  if (bytesRead) *bytesRead = static_cast<LONG>(count);
  return result;
}

HRESULT ComStreamSource::Size(LONGLONG* total, LONGLONG* available) {
  const ComPtr<IStream> current = CurrentStream();
  ULONGLONG size = 0;
  if (current) {
    const HRESULT result = StatSize(current.Get(), &size);
    if (FAILED(result)) return result;
  }
  *total = static_cast<LONGLONG>(size);
  if (available) *available = static_cast<LONGLONG>(size);
  return S_OK;
}
