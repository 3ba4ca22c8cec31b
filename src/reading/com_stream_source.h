// ComStreamSource: a ByteSource reading from an application's IStream.
//
// Owned by value by the stream pull filter; the engine holds its address. It holds one
// counted reference on `stream` (null until SetStream). The position is the stream's own
// seek pointer.
//
// Locks:
// - `lock` makes positioning and reading one step: held by Lock/Unlock (the engine holds
//   it around SetPointer and Read), taken inside SetPointer and Read, and by SetStream
//   while it replaces the stream, so a read in progress finishes on the stream it started
//   with and is never left holding a released stream.
// - `streamGuard` guards the `stream` pointer itself for Size, which does not take `lock`
//   (Stat does not move the seek pointer, so Size need not wait for a read in progress).
//   Order: `lock` before `streamGuard`; no call into the stream is made under
//   `streamGuard`.
//
// Without a stream, SetPointer and Read answer E_UNEXPECTED (nothing can be read) and Size
// answers 0.
#pragma once

#include <objbase.h>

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
  void SetStream(IStream* newStream);

  // S_FALSE without calling the stream for a negative position; S_FALSE for a position
  // beyond the stream's size (a position equal to the size is accepted); otherwise seeks
  // there and answers S_OK.
  HRESULT SetPointer(LONGLONG position) override;
  // The stream's Read result unchanged; `aligned` is ignored. A negative length is refused
  // with E_INVALIDARG without calling the stream.
  HRESULT Read(BYTE* buffer, LONG length, BOOL aligned, LONG* bytesRead) override;
  // The stream's size (0 when Stat fails); total and available are the same.
  LONGLONG Size(LONGLONG* available) override;
  LONG Alignment() override { return 1; }
  // The source's lock is `lock`: the analysis sees the source itself as the capability
  // callers hold, and cannot tie the two names together.
  void Lock() ACQUIRE() NO_THREAD_SAFETY_ANALYSIS override { lock.Lock(); }
  void Unlock() RELEASE() NO_THREAD_SAFETY_ANALYSIS override { lock.Unlock(); }

 private:
  // The stream's size from Stat; a failing Stat leaves the zeroed record, so size 0.
  static ULONGLONG StatSize(IStream* target);

  CritLock lock;
  CritLock streamGuard;
  IStream* stream;
};
