// ComStreamSource: a ByteSource reading from an application's IStream.
//
// Owned by value by the stream pull filter; the engine holds its address. It holds one
// counted reference on `stream` (null until SetStream). A request (Lock to Unlock: one
// positioning, its read and the size asked for settling it) takes one more reference on
// the stream current at Lock and makes every call of the request on that stream, so a
// stream replaced from inside its own Seek or Stat (or on another thread) never sees the
// rest of the request go to its successor, and never loses its last reference while one
// of its own calls is running. The position is the stream's own seek pointer.
//
// Locks:
// - `lock` makes positioning and reading one step: held by ReadAt (the engine's one entry
//   per request) or by Lock/Unlock around SetPointer and Read, across the calls into the
//   stream, and guards `requestStream`. Replacing the stream does not take it: a replacement never
//   waits for stream I/O.
// - `streamGuard` guards the `stream` pointer itself; it is a leaf: nothing is called and
//   nothing is waited for while it is held, except the AddRef of the copy handed out.
// Order: `lock` before `streamGuard` (declared below, checked by clang).
//
// The stream's own failures are never taken for a size or a position: a failing Stat fails
// SetPointer and Size with its status, and a failing Seek (a forward-only stream, for
// one) fails SetPointer with its status, as does a Seek that reports success and a landing
// anywhere but the position asked for, so no read follows from wherever the stream's
// pointer happens to be (a Seek that leaves its optional landing unwritten reports none,
// and is taken at its word). A size beyond the signed 64-bit range cannot be expressed as a
// position or a length: SetPointer and Size refuse it with kSizeTooLarge. A name that Stat
// hands out although none was asked for is freed.
//
// Without a stream, SetPointer and Read answer E_UNEXPECTED (nothing can be read) and Size
// answers a size of 0.
#pragma once

#include <objbase.h>

#include <atomic>

#include "foundation/com_ptr.h"
#include "foundation/crit_lock.h"
#include "reading/byte_source.h"

namespace streampull {

class ComStreamSource : public ByteSource {
 public:
  // The status of a stream whose size does not fit a signed 64-bit count
  // (HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE)).
  static constexpr HRESULT kSizeTooLarge = static_cast<HRESULT>(0x800700DFL);

  ComStreamSource();
  ~ComStreamSource() override;

  ComStreamSource(const ComStreamSource&) = delete;
  ComStreamSource& operator=(const ComStreamSource&) = delete;

  // Replaces the stream read from (null clears it), taking a reference on the new one, and
  // hands the previous one back for the caller to release once it holds no lock. Does not
  // wait for a request in progress: that request goes on with its own reference.
  ComPtr<IStream> ExchangeStream(IStream* newStream) EXCLUDES(streamGuard);
  // ExchangeStream, releasing the previous stream before it returns.
  void SetStream(IStream* newStream) EXCLUDES(streamGuard);

  // S_FALSE without calling the stream for a negative position; the failure of Stat
  // (kSizeTooLarge for a size past the signed range); S_FALSE for a position beyond the
  // stream's size (a position equal to the size is accepted); otherwise seeks there and
  // answers S_OK, the failure of Seek, or STG_E_READFAULT when the stream says it landed
  // elsewhere.
  HRESULT SetPointer(LONGLONG position) override;
  // SetPointer and Read on the request's stream under one entry of `lock`, with the size
  // from the positioning's one Stat.
  HRESULT ReadAt(LONGLONG position, BYTE* buffer, LONG length, ReadAlignment alignment,
                 LONG* bytesRead, LONGLONG* sizeSeen) override;
  // The stream's Read result unchanged, with a count never above `length`; `aligned` is
  // ignored. A negative length is refused with E_INVALIDARG without calling the stream.
  HRESULT Read(BYTE* buffer, LONG length, ReadAlignment alignment, LONG* bytesRead) override;
  // The stream's size, or the failure of Stat; total and available are the same. Inside a
  // request, on the thread that holds it, the size of the request's stream.
  HRESULT Size(LONGLONG* total, LONGLONG* available) override;
  LONG Alignment() override { return 1; }
  // The source's lock is `lock`: the analysis sees the source itself as the capability
  // callers hold, and cannot tie the two names together. The outermost Lock of a thread
  // takes the request's stream reference; the matching Unlock releases it after leaving
  // the lock (the stream's last Release may run arbitrary code).
  void Lock() ACQUIRE() NO_THREAD_SAFETY_ANALYSIS override;
  void Unlock() RELEASE() NO_THREAD_SAFETY_ANALYSIS override;

 private:
  // The current stream with a reference of the caller's own (empty without a stream).
  ComPtr<IStream> CurrentStream() EXCLUDES(streamGuard);
  // The stream of the request the calling thread holds, or the current one.
  ComPtr<IStream> StreamForCaller() EXCLUDES(streamGuard);
  // The stream's size from Stat (asked for without a name), or Stat's failure.
  static HRESULT StatSize(IStream* target, ULONGLONG* size);
  // Enters `lock`; the outermost entry of a thread takes the request's stream reference.
  void EnterRequest() ACQUIRE(lock);
  // Leaves `lock`; the outermost exit hands the request's stream back for the caller to
  // release once it has left (its last Release may run arbitrary code).
  ComPtr<IStream> LeaveRequest() RELEASE(lock);
  // The positioning steps of SetPointer on `target` (null: no stream); *size receives the
  // size checked against when the result is S_OK.
  static HRESULT PositionOn(IStream* target, LONGLONG position, ULONGLONG* size);
  // The read steps of Read on `target` (null: no stream).
  static HRESULT ReadFrom(IStream* target, BYTE* buffer, LONG length, LONG* bytesRead);

  CritLock lock ACQUIRED_BEFORE(streamGuard);
  CritLock streamGuard;
  ComPtr<IStream> stream GUARDED_BY(streamGuard);
  // The stream of the request in progress; `lockDepth` counts the holder's nested Locks.
  ComPtr<IStream> requestStream GUARDED_BY(lock);
  LONG lockDepth GUARDED_BY(lock);
  // The thread holding `lock` (0 when none), read without it by Size to tell whether the
  // caller is inside its own request.
  std::atomic<DWORD> lockOwner;
};

}  // namespace streampull
