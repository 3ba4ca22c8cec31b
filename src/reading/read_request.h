// ReadRequest: one read of `length` bytes at `position` into `buffer`.
//
// A queued request belongs to the AsyncIoEngine from QueueRequest until WaitForNext hands
// it back (and frees it); a synchronous request lives on the caller's stack. Its fields
// are touched by one thread at a time: the engine's list lock guards the request while it
// is in a queue, and the thread performing it owns it in between.
//
// `status` starts as VFW_E_TIMEOUT, which a request handed back still holds only if it was
// never performed (returned by a flush). After Perform (synchronous reads):
//   S_OK        positioned, and the read returned success with exactly `length` bytes
//   S_FALSE     positioning refused (length as requested), or the read returned success
//               with another count (length = the count read)
//   a failure   the source's positioning or read failure (length as requested)
// After PerformQueued (queued reads) the result is settled for collection from the same
// step of the source as the read: S_FALSE becomes S_OK for a read that stopped exactly at
// the source's size as the positioning saw it, and E_FAIL for any other short read and
// for every refused positioning. Nothing that happens to the source afterwards (a new
// stream, a stream that grew or shrank, a failing Stat) can change it.
#pragma once

#include <strmif.h>
#include <vfwmsgs.h>

#include "reading/byte_source.h"

namespace streampull {

class ReadRequest {
 public:
  void Prepare(ByteSource* source, LONGLONG position, LONG length, ReadAlignment alignment,
               BYTE* buffer, IMediaSample* context, DWORD_PTR user);
  // Positions and reads as one step of the source (ByteSource::ReadAt); the result is
  // also left in `status`.
  HRESULT Perform();
  // Perform, then settles a short or refused read as described above.
  HRESULT PerformQueued();

  ByteSource* source;
  LONGLONG position;
  ReadAlignment alignment;
  LONG length;
  BYTE* buffer;
  IMediaSample* context;  // the caller's sample, no reference held; may be null
  DWORD_PTR user;
  HRESULT status;
  // Links to the neighbours in the engine queue holding this one (RequestQueue).
  ReadRequest* prev;
  ReadRequest* next;

 private:
  // The read and the count rule; returns the size the source positioned against
  // (ByteSource::ReadAt's *sizeSeen).
  LONGLONG Transfer();
};

}  // namespace streampull
