#include "scripted_stream.h"

#include <cstring>

ScriptedStream::ScriptedStream(size_t size) : data(size) {
  for (size_t i = 0; i < size; ++i) data[i] = PatternByte(i);
}

ScriptedStream::ScriptedStream(std::vector<BYTE> bytes) : data(std::move(bytes)) {}

ScriptedStream::~ScriptedStream() = default;

void ScriptedStream::SetMaxBytesPerRead(ULONG limit) {
  std::lock_guard<std::mutex> guard(mutex);
  maxBytesPerRead = limit;
}

void ScriptedStream::SetReadResult(HRESULT result) {
  std::lock_guard<std::mutex> guard(mutex);
  readResult = result;
}

void ScriptedStream::SetStatResult(HRESULT result) {
  std::lock_guard<std::mutex> guard(mutex);
  statResult = result;
}

void ScriptedStream::SetReportedSize(ULONGLONG size) {
  std::lock_guard<std::mutex> guard(mutex);
  hasReportedSize = true;
  reportedSize = size;
}

void ScriptedStream::HoldReads() {
  std::lock_guard<std::mutex> guard(mutex);
  holdNextRead = true;
}

void ScriptedStream::WaitForHeldRead() {
  std::unique_lock<std::mutex> guard(mutex);
  changed.wait(guard, [this] { return readHeld; });
}

void ScriptedStream::ReleaseHeldRead() {
  std::lock_guard<std::mutex> guard(mutex);
  holdNextRead = false;
  changed.notify_all();
}

LONG ScriptedStream::RefCount() const {
  std::lock_guard<std::mutex> guard(mutex);
  return refCount;
}

LONG ScriptedStream::AddRefCalls() const {
  std::lock_guard<std::mutex> guard(mutex);
  return addRefCalls;
}

LONG ScriptedStream::ReleaseCalls() const {
  std::lock_guard<std::mutex> guard(mutex);
  return releaseCalls;
}

LONG ScriptedStream::ReadCalls() const {
  std::lock_guard<std::mutex> guard(mutex);
  return readCalls;
}

LONG ScriptedStream::SeekCalls() const {
  std::lock_guard<std::mutex> guard(mutex);
  return seekCalls;
}

LONG ScriptedStream::StatCalls() const {
  std::lock_guard<std::mutex> guard(mutex);
  return statCalls;
}

std::vector<ScriptedStream::ReadCall> ScriptedStream::Reads() const {
  std::lock_guard<std::mutex> guard(mutex);
  return reads;
}

ULONGLONG ScriptedStream::CurrentPosition() const {
  std::lock_guard<std::mutex> guard(mutex);
  return position;
}

HRESULT STDMETHODCALLTYPE ScriptedStream::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_ISequentialStream) ||
      IsEqualGUID(iid, IID_IStream)) {
    *object = static_cast<IStream*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE ScriptedStream::AddRef() {
  std::lock_guard<std::mutex> guard(mutex);
  ++addRefCalls;
  return static_cast<ULONG>(++refCount);
}

ULONG STDMETHODCALLTYPE ScriptedStream::Release() {
  std::lock_guard<std::mutex> guard(mutex);
  ++releaseCalls;
  return static_cast<ULONG>(--refCount);
}

HRESULT STDMETHODCALLTYPE ScriptedStream::Read(void* buffer, ULONG count, ULONG* read) {
  std::unique_lock<std::mutex> guard(mutex);
  ++readCalls;
  reads.push_back({static_cast<LONGLONG>(position), count});
  if (holdNextRead) {
    readHeld = true;
    changed.notify_all();
    changed.wait(guard, [this] { return !holdNextRead; });
    readHeld = false;
  }
  if (read) *read = 0;
  if (FAILED(readResult)) return readResult;
  ULONG copied = 0;
  if (position < data.size()) {
    const ULONGLONG left = data.size() - position;
    copied = left < count ? static_cast<ULONG>(left) : count;
  }
  if (maxBytesPerRead != 0 && copied > maxBytesPerRead) copied = maxBytesPerRead;
  if (copied) std::memcpy(buffer, data.data() + position, copied);
  position += copied;
  if (read) *read = copied;
  if (readResult != S_OK) return readResult;
  return copied == count ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE ScriptedStream::Write(const void*, ULONG, ULONG*) {
  return STG_E_ACCESSDENIED;
}

HRESULT STDMETHODCALLTYPE ScriptedStream::Seek(LARGE_INTEGER move, DWORD origin,
                                               ULARGE_INTEGER* newPosition) {
  std::lock_guard<std::mutex> guard(mutex);
  ++seekCalls;
  LONGLONG base = 0;
  if (origin == STREAM_SEEK_CUR) {
    base = static_cast<LONGLONG>(position);
  } else if (origin == STREAM_SEEK_END) {
    base = static_cast<LONGLONG>(data.size());
  } else if (origin != STREAM_SEEK_SET) {
    return STG_E_INVALIDFUNCTION;
  }
  const LONGLONG target = base + move.QuadPart;
  if (target < 0) return STG_E_INVALIDFUNCTION;
  position = static_cast<ULONGLONG>(target);
  if (newPosition) newPosition->QuadPart = position;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ScriptedStream::SetSize(ULARGE_INTEGER) { return STG_E_ACCESSDENIED; }

HRESULT STDMETHODCALLTYPE ScriptedStream::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*,
                                                 ULARGE_INTEGER*) {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE ScriptedStream::Commit(DWORD) { return S_OK; }

HRESULT STDMETHODCALLTYPE ScriptedStream::Revert() { return S_OK; }

HRESULT STDMETHODCALLTYPE ScriptedStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
  return STG_E_INVALIDFUNCTION;
}

HRESULT STDMETHODCALLTYPE ScriptedStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
  return STG_E_INVALIDFUNCTION;
}

HRESULT STDMETHODCALLTYPE ScriptedStream::Stat(STATSTG* statistics, DWORD) {
  std::lock_guard<std::mutex> guard(mutex);
  ++statCalls;
  if (FAILED(statResult)) return statResult;
  if (!statistics) return STG_E_INVALIDPOINTER;
  std::memset(static_cast<void*>(statistics), 0, sizeof(*statistics));
  statistics->type = STGTY_STREAM;
  statistics->cbSize.QuadPart = hasReportedSize ? reportedSize : data.size();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ScriptedStream::Clone(IStream** copy) {
  if (copy) *copy = nullptr;
  return E_NOTIMPL;
}
