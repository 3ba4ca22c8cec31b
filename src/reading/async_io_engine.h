// AsyncIoEngine: performs reads from a ByteSource, queued or synchronous.
//
// Queued reads: QueueRequest appends a ReadRequest to `requests`; one worker thread,
// started by the first successful queueing and ended by the destructor, performs them
// strictly in queue order and moves each to `done`; WaitForNext hands the oldest finished
// request back, one per call, and frees it. Synchronous reads run on the caller's thread.
// BeginFlush hands every queued request back unperformed (status VFW_E_TIMEOUT), waits for
// the request being performed, and refuses new requests until EndFlush.
//
// The source's stream may call back from inside a request on the worker. A BeginFlush
// made there does not wait for the request in flight (it is its own caller), and the
// destructor run there does not wait for the worker to end. The owner's releases made
// there are taken over (DeferReleaseOnWorker) and made by the worker once the request is
// done and nothing of the engine is touched any more, so the owner (and the engine in it)
// is never destroyed under a request that is still running.
//
// Ownership: the reader filter owns the engine by value. The engine does not own
// `source` nor `releaseTarget` (the owner's own unknown, may be null). It owns every queued request
// from QueueRequest until WaitForNext frees it (the destructor frees the uncollected ones), its
// four events and the worker thread handle.
//
// Locking: `listLock` guards `requests`, `done`, `flushing`, `inFlight`,
// `waitingForFlush`, `workerThread`, `workerId`, `owedReleases`, and every Set/Reset of
// `workAvailable`, `doneAvailable` and `allDone` (clang's analysis checks the fields). No read is
// performed and no wait is made while it is held, and it is never held together with the source's
// lock.
#pragma once

#include <strmif.h>
#include <vfwmsgs.h>

#include "foundation/crit_lock.h"
#include "foundation/event_handle.h"
#include "foundation/kernel_handle.h"
#include "reading/byte_source.h"
#include "reading/read_request.h"
#include "reading/request_queue.h"

class AsyncIoEngine {
 public:
  // `releaseTarget`, when given, is the owner's unknown whose releases on the worker are
  // deferred (DeferReleaseOnWorker).
  explicit AsyncIoEngine(ByteSource* source, IUnknown* releaseTarget = nullptr);
  ~AsyncIoEngine();

  AsyncIoEngine(const AsyncIoEngine&) = delete;
  AsyncIoEngine& operator=(const AsyncIoEngine&) = delete;

  // Queues one read. S_OK; VFW_E_BADALIGN (aligned requests only); E_OUTOFMEMORY;
  // VFW_E_WRONG_STATE while flushing; or the failure to start the worker thread.
  HRESULT QueueRequest(LONGLONG position, LONG length, BOOL aligned, BYTE* buffer,
                       IMediaSample* context, DWORD_PTR user) EXCLUDES(listLock);
  // Hands back the oldest finished request: its status as settled when it was performed
  // (a short read that stopped exactly at the source's size then counts as S_OK, any other
  // short read and every refused position as E_FAIL), its count, context and user word.
  // VFW_E_TIMEOUT when nothing finished in time; VFW_E_WRONG_STATE while flushing once
  // nothing is left to collect.
  HRESULT WaitForNext(DWORD timeoutMs, IMediaSample** context, DWORD_PTR* user, LONG* actual)
      EXCLUDES(listLock);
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
  HRESULT BeginFlush() EXCLUDES(listLock);
  HRESULT EndFlush() EXCLUDES(listLock);
  // TRUE when the caller is the worker inside a request: the engine then owes one Release
  // of `releaseTarget` and makes it once the request is done. FALSE otherwise (the caller
  // releases as usual).
  BOOL DeferReleaseOnWorker() EXCLUDES(listLock);

 private:
  static DWORD WINAPI ThreadProc(LPVOID parameter);
  BOOL IsAlignedBits(ULONG value);
  BOOL IsAlignedRequest(LONGLONG position, LONG length, const BYTE* buffer);
  HRESULT PutRequest(ReadRequest* request) EXCLUDES(listLock);
  HRESULT StartThread() REQUIRES(listLock);
  // Performs requests until none is queued, or until one leaves releases owed; reads are
  // made without `listLock`. The number of owed releases taken over (the caller makes
  // them and touches nothing of the engine after the last).
  LONG ProcessRequests() EXCLUDES(listLock);
  BOOL OnWorker() REQUIRES(listLock);
  ReadRequest* GetNextRequest() REQUIRES(listLock);
  ReadRequest* GetDoneRequest() REQUIRES(listLock);

  ByteSource* source;
  IUnknown* releaseTarget;
  CritLock listLock;
  BOOL flushing GUARDED_BY(listLock);
  // Queued, not yet taken by the worker; oldest first.
  RequestQueue requests GUARDED_BY(listLock);
  // Finished or flushed, not yet collected; oldest first.
  RequestQueue done GUARDED_BY(listLock);
  // The events are waited on without `listLock` (the analysis cannot express "Set and
  // Reset only under the lock"), so they carry no annotation; every Set and Reset of the
  // first three is made under `listLock` all the same.
  EventHandle workAvailable;           // manual: set while `requests` may hold work
  EventHandle doneAvailable;           // manual: set while `done` holds requests, and throughout a
                                       // flush once BeginFlush has returned
  LONG inFlight GUARDED_BY(listLock);  // taken by the worker, not yet in `done`
  LONG waitingForFlush GUARDED_BY(listLock);  // BeginFlush calls waiting for `inFlight` to
                                              // reach 0
  EventHandle allDone;     // automatic: `inFlight` dropped to 0 while a flush waits
  EventHandle threadExit;  // manual: the worker must end
  KernelHandle workerThread GUARDED_BY(listLock);  // null until started
  DWORD workerId GUARDED_BY(listLock);             // 0 until started
  LONG owedReleases GUARDED_BY(listLock);          // taken over by DeferReleaseOnWorker
};
