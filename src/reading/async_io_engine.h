// AsyncIoEngine: performs reads from a ByteSource, queued or synchronous.
//
// Queued reads: QueueRequest appends a ReadRequest to `requests`; one worker thread,
// started by the first successful queueing and ended by the destructor, performs them
// strictly in queue order and moves each to `done`; WaitForNext hands the oldest finished
// request back, one per call, and frees it. Synchronous reads run on the caller's thread.
// BeginFlush hands every queued request back unperformed (status VFW_E_TIMEOUT), waits for
// the request being performed, and refuses new requests until EndFlush.
//
// Ownership: the reader filter owns the engine by value. The engine does not own
// `source`. It owns every queued request from QueueRequest until WaitForNext frees it (the
// destructor frees the uncollected ones), its four events and the worker thread handle.
//
// Locking: `listLock` guards `requests`, `done`, `flushing`, `inFlight`,
// `waitingForFlush`, and every Set/Reset of `workAvailable`, `doneAvailable` and
// `allDone`. No read is performed and no wait is made while it is held, and it is never
// held together with the source's lock.
#pragma once

#include <strmif.h>
#include <vfwmsgs.h>

#include "foundation/crit_lock.h"
#include "foundation/event_handle.h"
#include "reading/byte_source.h"
#include "reading/read_request.h"
#include "reading/request_queue.h"

class AsyncIoEngine {
 public:
  explicit AsyncIoEngine(ByteSource* source);
  ~AsyncIoEngine();

  AsyncIoEngine(const AsyncIoEngine&) = delete;
  AsyncIoEngine& operator=(const AsyncIoEngine&) = delete;

  // Queues one read. S_OK; VFW_E_BADALIGN (aligned requests only); E_OUTOFMEMORY;
  // VFW_E_WRONG_STATE while flushing; or the failure to start the worker thread.
  HRESULT QueueRequest(LONGLONG position, LONG length, BOOL aligned, BYTE* buffer,
                       IMediaSample* context, DWORD_PTR user);
  // Hands back the oldest finished request: its status as settled when it was performed
  // (a short read that stopped exactly at the source's size then counts as S_OK, any other
  // short read and every refused position as E_FAIL), its count, context and user word. VFW_E_TIMEOUT when nothing finished in time;
  // VFW_E_WRONG_STATE while flushing once nothing is left to collect.
  HRESULT WaitForNext(DWORD timeoutMs, IMediaSample** context, DWORD_PTR* user, LONG* actual);
  // One aligned read on the calling thread; the request's status unchanged (a short read
  // is S_FALSE), the count read (or the requested length) in *actual.
  HRESULT SyncReadAligned(LONGLONG position, LONG length, BYTE* buffer, LONG* actual,
                          IMediaSample* context);
  // One read on the calling thread, aligned or not; the request's status.
  HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer);
  // The source's size: S_OK, E_POINTER, or the source's failure to tell its size.
  HRESULT Length(LONGLONG* total, LONGLONG* available);
  HRESULT Alignment(LONG* alignment);
  // TRUE when `value` is a multiple of the source's alignment.
  BOOL IsAligned(LONG value);
  HRESULT BeginFlush();
  HRESULT EndFlush();

 private:
  static DWORD WINAPI ThreadProc(LPVOID parameter);
  BOOL IsAlignedBits(ULONG value);
  BOOL IsAlignedRequest(LONGLONG position, LONG length, const BYTE* buffer);
  HRESULT PutRequest(ReadRequest* request);
  HRESULT StartThread();
  void ProcessRequests();
  ReadRequest* GetNextRequest();
  ReadRequest* GetDoneRequest();

  ByteSource* source;
  CritLock listLock;
  BOOL flushing;
  RequestQueue requests;      // queued, not yet taken by the worker; oldest first
  RequestQueue done;          // finished or flushed, not yet collected; oldest first
  EventHandle workAvailable;  // manual: set while `requests` may hold work
  EventHandle doneAvailable;  // manual: set while `done` holds requests, and throughout a
                              // flush once BeginFlush has returned
  LONG inFlight;              // taken by the worker, not yet in `done`
  LONG waitingForFlush;       // BeginFlush calls waiting for `inFlight` to reach 0
  EventHandle allDone;        // automatic: `inFlight` dropped to 0 while a flush waits
  EventHandle threadExit;     // manual: the worker must end
  HANDLE workerThread;        // null until started; written under `listLock`
};
