// ComStreamSource: a ByteSource reading from an application's IStream.
//
// Owned by value by the stream pull filter; the engine holds its address. It holds one
// counted reference on `stream` (null until SetStream), and one more across each call into
// the stream: a stream may call back into its owner from inside Read, Seek or Stat (a
// LoadStream that replaces it), and must not lose its last reference while its own call
// is running. The position is the stream's own seek pointer.
//
// Locks:
// - `lock` makes positioning and reading one step: held by Lock/Unlock (the engine holds
//   it around SetPointer and Read), taken inside SetPointer and Read, and by SetStream
//   while it replaces the stream, so a read in progress finishes on the stream it was
//   positioned on. Size does not take it (Stat does not move the seek pointer, so Size
//   need not wait for a read in progress).
// - `streamGuard` guards the `stream` pointer itself: every call into the stream goes
//   through a reference taken under it (CurrentStream). Order: `lock` before
//   `streamGuard`; no call into the stream is made under `streamGuard`.
//
// The stream's own failures are never taken for a size or a position: a failing Stat fails
// SetPointer and Size with its status, and a failing Seek (a forward-only stream, for
// one) fails SetPointer with its status, so no read follows from wherever the stream's
// pointer happens to be.
//
// Without a stream, SetPointer and Read answer E_UNEXPECTED (nothing can be read) and Size
// answers a size of 0.
#pragma once

#include <objbase.h>

#include "foundation/com_ptr.h"
#include "foundation/crit_lock.h"
#include "reading/byte_source.h"

class ComStreamSource : public ByteSource {
 public:
  ComStreamSource();
  ~ComStreamSource() override;

  ComStreamSource(const ComStreamSource&) = delete;
  ComStreamSource& operator=(const ComStreamSource&) = delete;

  // Replaces the stream read from (null clears it), taking a reference on the new one and
  // releasing the previous one. Waits for a read in progress.
  void SetStream(IStream* newStream) EXCLUDES(streamGuard);

  // S_FALSE without calling the stream for a negative position; the failure of Stat; S_FALSE
  // for a position beyond the stream's size (a position equal to the size is accepted);
  // otherwise seeks there and answers S_OK, or the failure of Seek.
  HRESULT SetPointer(LONGLONG position) override;
  // The stream's Read result unchanged; `aligned` is ignored. A negative length is refused
  // with E_INVALIDARG without calling the stream.
  HRESULT Read(BYTE* buffer, LONG length, BOOL aligned, LONG* bytesRead) override;
  // The stream's size, or the failure of Stat; total and available are the same.
  HRESULT Size(LONGLONG* total, LONGLONG* available) override;
  LONG Alignment() override { return 1; }
  // The source's lock is `lock`: the analysis sees the source itself as the capability
  // callers hold, and cannot tie the two names together.
  void Lock() ACQUIRE() NO_THREAD_SAFETY_ANALYSIS override { lock.Lock(); }
  void Unlock() RELEASE() NO_THREAD_SAFETY_ANALYSIS override { lock.Unlock(); }

 private:
  // The current stream with a reference of the caller's own (empty without a stream).
  ComPtr<IStream> CurrentStream() EXCLUDES(streamGuard);
  // The stream's size from Stat (asked for without a name), or Stat's failure.
  static HRESULT StatSize(IStream* target, ULONGLONG* size);

  CritLock lock;
  CritLock streamGuard;
  ComPtr<IStream> stream GUARDED_BY(streamGuard);
};
