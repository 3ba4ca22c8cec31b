/*
 * Implements the scripted IStream double over a byte vector and a position, with every setting,
 * counter and log behind one mutex so that a worker thread's calls and the test's scripting can
 * interleave. Read, Seek and Stat each take the lock and count themselves. They then pass through
 * EnterCall, which may block them until the test lifts a hold, do their work, and leave through
 * LeaveCall, which runs any pending one-shot action. AddRef and Release only move the count and
 * note when a Release lands while a call is running.
 */
#include "scripted_stream.h"

#include <cstring>
#include <utility>

namespace streampull {

namespace {

const WCHAR kStreamName[] = {'s', 'c', 'r', 'i', 'p', 't', 'e', 'd', 0};

}  // namespace

// Each byte is PatternByte of its own position, so a test can recompute what any offset should
// hold.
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

void ScriptedStream::SetSeekResult(HRESULT result) {
  std::lock_guard<std::mutex> guard(mutex);
  seekResult = result;
}

void ScriptedStream::SetForwardOnly(bool value) {
  std::lock_guard<std::mutex> guard(mutex);
  forwardOnly = value;
}

void ScriptedStream::SetReportedSize(ULONGLONG size) {
  std::lock_guard<std::mutex> guard(mutex);
  hasReportedSize = true;
  reportedSize = size;
}

void ScriptedStream::Hold(Call call, int nth) {
  std::lock_guard<std::mutex> guard(mutex);
  holding = true;
  heldKind = call;
  // nth - 1 calls of that kind pass before the hold bites: Hold(kRead, 3) lets two reads through
  // and blocks the third, and an nth of 1 or less blocks the very next one.
  callsBeforeHold = nth - 1;
}

void ScriptedStream::WaitForHeldCall() {
  std::unique_lock<std::mutex> guard(mutex);
  changed.wait(guard, [this] { return callHeld; });
}

void ScriptedStream::ReleaseHeldCall() {
  std::lock_guard<std::mutex> guard(mutex);
  // Clearing holding frees every blocked call and lets later ones through until the next Hold;
  // notify_all wakes all of the waiters.
  holding = false;
  changed.notify_all();
}

void ScriptedStream::DoInsideNextCall(Call call, std::function<void()> action) {
  std::lock_guard<std::mutex> guard(mutex);
  insideKind = call;
  insideAction = std::move(action);
}

void ScriptedStream::EnterCall(Call call, std::unique_lock<std::mutex>& guard) {
  // The running counts go up before any hold, so a Release made while a call is blocked counts as
  // made during that call.
  ++callsRunning;
  if (call == Call::kRead) ++readsRunning;
  if (holding && heldKind == call && callsBeforeHold > 0) {
    --callsBeforeHold;
  } else if (holding && heldKind == call) {
    callHeld = true;
    changed.notify_all();
    // The wait drops the mutex, which lets the test call ReleaseHeldCall and lets other threads
    // use the stream meanwhile.
    changed.wait(guard, [this] { return !holding; });
    callHeld = false;
  }
}

void ScriptedStream::LeaveCall(Call call, std::unique_lock<std::mutex>& guard) {
  std::function<void()> action;
  // Swapping moves the action out before it runs, so it runs once, and an action it schedules
  // itself waits for a later call.
  if (insideAction && insideKind == call) std::swap(action, insideAction);
  if (action) {
    guard.unlock();
    action();
    guard.lock();
  }
  // The counts fall only after the action, so a Release made inside the action still counts as
  // made during the call.
  --callsRunning;
  if (call == Call::kRead) --readsRunning;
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

LONG ScriptedStream::NamesHandedOut() const {
  std::lock_guard<std::mutex> guard(mutex);
  return namesHandedOut;
}

bool ScriptedStream::LastReleaseDuringCall() const {
  std::lock_guard<std::mutex> guard(mutex);
  return lastReleaseDuringCall;
}

LONG ScriptedStream::ReleasesDuringRead() const {
  std::lock_guard<std::mutex> guard(mutex);
  return releasesDuringRead;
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
  if (readsRunning > 0) ++releasesDuringRead;
  // Reaching zero never deletes; it only sets the flag when callsRunning is above zero.
  if (--refCount == 0 && callsRunning > 0) lastReleaseDuringCall = true;
  return static_cast<ULONG>(refCount);
}

HRESULT STDMETHODCALLTYPE ScriptedStream::Read(void* buffer, ULONG count, ULONG* read) {
  std::unique_lock<std::mutex> guard(mutex);
  ++readCalls;
  // The read is logged before EnterCall, so a held Read already appears in Reads().
  reads.push_back({static_cast<LONGLONG>(position), count});
  EnterCall(Call::kRead, guard);
  if (read) *read = 0;
  HRESULT result = readResult;
  if (SUCCEEDED(readResult)) {
    ULONG copied = 0;
    // A position at or past the end, after a seek beyond it or a shrinking SetSize, copies
    // nothing. Example: with 10 bytes, position 8 and count 4, left is 2, two bytes are copied and
    // the answer is S_FALSE.
    if (position < data.size()) {
      const ULONGLONG left = data.size() - position;
      copied = left < count ? static_cast<ULONG>(left) : count;
    }
    // The cap applies after the end check: with a cap of 3, a 4-byte read at position 0 of 10
    // bytes copies 3 and answers S_FALSE.
    if (maxBytesPerRead != 0 && copied > maxBytesPerRead) copied = maxBytesPerRead;
    if (copied) std::memcpy(buffer, data.data() + position, copied);
    position += copied;
    if (read) *read = copied;
    // Only a scripted S_OK is turned into S_OK or S_FALSE; any other success code is returned as
    // scripted.
    if (readResult == S_OK) result = copied == count ? S_OK : S_FALSE;
  }
  LeaveCall(Call::kRead, guard);
  return result;
}

HRESULT STDMETHODCALLTYPE ScriptedStream::Write(const void*, ULONG, ULONG*) {
  return STG_E_ACCESSDENIED;
}

HRESULT STDMETHODCALLTYPE ScriptedStream::Seek(LARGE_INTEGER move, DWORD origin,
                                               ULARGE_INTEGER* newPosition) {
  std::unique_lock<std::mutex> guard(mutex);
  ++seekCalls;
  EnterCall(Call::kSeek, guard);
  HRESULT result = seekResult;
  if (SUCCEEDED(result)) {
    LONGLONG base = 0;
    if (origin == STREAM_SEEK_CUR) {
      base = static_cast<LONGLONG>(position);
    } else if (origin == STREAM_SEEK_END) {
      base = static_cast<LONGLONG>(data.size());
    } else if (origin != STREAM_SEEK_SET) {
      result = STG_E_INVALIDFUNCTION;
    }
    const LONGLONG target = base + move.QuadPart;
    // Example: at position 5, STREAM_SEEK_CUR with -6 gives -1, which fails and leaves the
    // position at 5; targets past the end are accepted.
    if (SUCCEEDED(result) && target < 0) result = STG_E_INVALIDFUNCTION;
    // In forward-only mode only a seek to the current position, such as STREAM_SEEK_CUR with 0,
    // succeeds.
    if (SUCCEEDED(result) && forwardOnly && static_cast<ULONGLONG>(target) != position) {
      result = STG_E_INVALIDFUNCTION;
    }
    if (SUCCEEDED(result)) {
      position = static_cast<ULONGLONG>(target);
      if (newPosition) newPosition->QuadPart = position;
    }
  }
  LeaveCall(Call::kSeek, guard);
  return result;
}

HRESULT STDMETHODCALLTYPE ScriptedStream::SetSize(ULARGE_INTEGER newSize) {
  std::lock_guard<std::mutex> guard(mutex);
  const size_t was = data.size();
  data.resize(static_cast<size_t>(newSize.QuadPart));
  // Unlike Read, Seek and Stat, SetSize is not counted, held or logged.
  for (size_t i = was; i < data.size(); ++i) data[i] = PatternByte(i);
  hasReportedSize = false;
  return S_OK;
}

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

HRESULT STDMETHODCALLTYPE ScriptedStream::Stat(STATSTG* statistics, DWORD flags) {
  std::unique_lock<std::mutex> guard(mutex);
  ++statCalls;
  EnterCall(Call::kStat, guard);
  HRESULT result = statResult;
  if (SUCCEEDED(result) && !statistics) result = STG_E_INVALIDPOINTER;
  if (SUCCEEDED(result)) {
    std::memset(static_cast<void*>(statistics), 0, sizeof(*statistics));
    statistics->type = STGTY_STREAM;
    statistics->cbSize.QuadPart = hasReportedSize ? reportedSize : data.size();
    if ((flags & STATFLAG_NONAME) == 0) {
      // The name is counted only when the allocation succeeded.
      statistics->pwcsName = static_cast<LPOLESTR>(CoTaskMemAlloc(sizeof kStreamName));
      if (statistics->pwcsName) {
        std::memcpy(statistics->pwcsName, kStreamName, sizeof kStreamName);
        ++namesHandedOut;
      }
    }
  }
  LeaveCall(Call::kStat, guard);
  return result;
}

HRESULT STDMETHODCALLTYPE ScriptedStream::Clone(IStream** copy) {
  if (copy) *copy = nullptr;
  return E_NOTIMPL;
}

}  // namespace streampull
