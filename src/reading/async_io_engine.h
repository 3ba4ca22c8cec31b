// AsyncIoEngine: performs reads from a ByteSource, queued or synchronous.
//
// Queued reads: QueueRequest appends a ReadRequest to `requests`; they are performed one at
// a time, strictly in queue order, and each is moved to `done`; WaitForNext hands the
// oldest finished request back, one per call, and frees it. Synchronous reads run on the
// caller's thread. BeginFlush hands every queued request back unperformed (status
// VFW_E_TIMEOUT), waits for the request being performed, and refuses new requests until
// EndFlush.
//
// Who performs: whoever holds the performing token (`performer`, the thread's id), taken
// with the oldest queued request under `listLock` and given back when that request is in
// `done`. One worker thread, started by the first successful queueing and ended by the
// destructor, performs requests while nobody else does; a collector whose WaitForNext
// would otherwise sleep (nothing finished, a request queued, the token free) takes the
// token and performs the oldest request itself. A request queued while a collector is
// asleep in WaitForNext wakes that collector, which performs it, instead of the worker:
// one hand-off instead of two. Because the token is single, the stream is never called by
// two of them at once and the order is the queue's.
//
// Once a collector has performed a request, the engine is in collector mode: queueing no
// longer wakes the worker, so a host thread that queues and collects crosses no thread for
// its reads (waking a worker only to find the work taken costs both threads a switch).
// The worker then only watches, asleep with a time-out: when a whole time-out passes with
// requests queued and the token free but no collector performing, the collectors have
// gone elsewhere, and the worker takes the queue over (worker mode: queueing wakes it
// again). The time-out starts at kWatchMinMs and doubles, up to kWatchMaxMs, while the
// collectors keep performing; once the engine has stayed idle through a longest
// time-out, the worker sleeps without one until a request is queued. So a request is
// never left unperformed for longer than kWatchMaxMs, nothing polls while the engine is
// idle, and nothing spins.
//
// The source's stream may call back from inside a request, on the performing thread. A
// BeginFlush made there does not wait for the request being performed (it is its own
// caller); the request reaches `done` when the call returns, and only then does the flush
// count as finished for collectors. On the worker, the owner's releases made there are
// taken over (DeferReleaseOnWorker) and made by the worker loop once the request is in
// `done`, without `listLock`; when the last of them destroys the owner (and the engine in
// it, whose destructor then does not wait for the worker, its caller), the loop returns at
// once and touches nothing of the engine; when the owner outlives them, any later
// destruction runs on another thread and waits for the worker to end, so the loop goes on.
// A request is performed only by the worker or by a collector inside WaitForNext, which
// the owner reaches only through its pin: the host holds a reference on the pin, and so on
// the owner, throughout that call, so a release made inside a collector's request is never
// the last one and is not taken over.
//
// Ownership: the reader filter owns the engine by value. The engine does not own
// `source` nor `releaseTarget` (the owner's own unknown, may be null). It owns every queued request
// from QueueRequest until WaitForNext frees it (the destructor frees the uncollected ones), its
// three events, its flush condition variable and the worker thread handle.
//
// Locking: `listLock` guards `requests`, `done`, `flushing`, `performer`,
// `waitingForFlush`, `collectorsAsleep`, `collectorsPerform`, `collectorPerformCount`,
// `workerThread`, `workerId`, `owedReleases`, every Set/Reset of `workAvailable` and
// `doneAvailable`, and every wake of `tokenReturned` (clang's analysis checks the fields).
// No read is performed, no wait is made and no owed release is made while it is held (a
// flush sleeping on `tokenReturned` has left it), and it is never held together with the
// source's lock. `source`, `releaseTarget` and the watch time-outs are
// set at construction and never change.
#pragma once

#include <strmif.h>
#include <vfwmsgs.h>

#include "foundation/crit_condition.h"
#include "foundation/crit_lock.h"
#include "foundation/event_handle.h"
#include "foundation/kernel_handle.h"
#include "reading/byte_source.h"
#include "reading/read_request.h"
#include "reading/request_queue.h"

namespace streampull {

class AsyncIoEngine {
 public:
  // The worker's watch time-out in collector mode (see above), in milliseconds.
  static const DWORD kWatchMinMs = 2;
  static const DWORD kWatchMaxMs = 64;

  // `releaseTarget`, when given, is the owner's unknown whose releases on the worker are
  // deferred (DeferReleaseOnWorker). The watch's time-outs may be chosen (tests choose them
  // to make the worker's taking over immediate or impossible).
  explicit AsyncIoEngine(ByteSource* source, IUnknown* releaseTarget = nullptr,
                         DWORD watchMinMs = kWatchMinMs, DWORD watchMaxMs = kWatchMaxMs);
  ~AsyncIoEngine();

  AsyncIoEngine(const AsyncIoEngine&) = delete;
  AsyncIoEngine& operator=(const AsyncIoEngine&) = delete;

  // Queues one read. S_OK; VFW_E_BADALIGN (aligned requests only); E_OUTOFMEMORY;
  // VFW_E_WRONG_STATE while flushing; or the failure to start the worker thread.
  HRESULT QueueRequest(LONGLONG position, LONG length, ReadAlignment alignment, BYTE* buffer,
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
  // TRUE when the caller is the worker performing a request (the owner released from inside
  // the stream's call): the engine then owes one Release of `releaseTarget` and makes it
  // once the request is in `done`. FALSE otherwise, collectors included (the caller
  // releases as usual).
  BOOL DeferReleaseOnWorker() EXCLUDES(listLock);

 private:
  static DWORD WINAPI ThreadProc(LPVOID parameter);
  // The worker's loop: performs in worker mode, watches in collector mode, ends when told.
  void WorkerLoop() EXCLUDES(listLock);
  BOOL IsAlignedRequest(LONGLONG position, LONG length, const BYTE* buffer);
  HRESULT PutRequest(ReadRequest* request) EXCLUDES(listLock);
  HRESULT StartThread() REQUIRES(listLock);
  // TRUE on the worker thread.
  BOOL OnWorker() REQUIRES(listLock);
  // Makes `owed` releases of `releaseTarget`, called without `listLock`. FALSE when the last
  // one destroyed the owner (and this engine): the caller must then touch nothing of it.
  static BOOL MakeOwedReleases(IUnknown* target, LONG owed);
  ReadRequest* GetNextRequest() REQUIRES(listLock);
  ReadRequest* GetDoneRequest() REQUIRES(listLock);
  // Takes the token and the oldest queued request (null when none is queued or the token
  // is held), performs it without `listLock`, and moves it to `done`. Called and returns
  // with `listLock` held.
  BOOL PerformNext() REQUIRES(listLock);
  // TRUE when a thread that may perform finds work it could take now.
  BOOL WorkReady() REQUIRES(listLock) { return !requests.IsEmpty() && performer == 0; }
  // Sets `workAvailable` when the worker should take work now (worker mode, work ready).
  void WakeWorkerIfNeeded() REQUIRES(listLock);
  // TRUE once a flush has handed everything back and nothing is being performed: collectors
  // are then answered at once. (A flush made on the performing thread returns before its
  // request is in `done`.)
  BOOL FlushFinished() REQUIRES(listLock) {
    return flushing && waitingForFlush == 0 && performer == 0;
  }
  // Sets `doneAvailable` while a collector has something to do (a finished request, the
  // end of a flush, or work it could perform), resets it otherwise.
  void UpdateDoneAvailable() REQUIRES(listLock);

  ByteSource* source;
  IUnknown* const releaseTarget;
  const DWORD watchMinMs;
  const DWORD watchMaxMs;
  CritLock listLock;
  BOOL flushing GUARDED_BY(listLock);
  // Queued, not yet taken by the worker; oldest first.
  RequestQueue requests GUARDED_BY(listLock);
  // Finished or flushed, not yet collected; oldest first.
  RequestQueue done GUARDED_BY(listLock);
  // The events are waited on without `listLock` (the analysis cannot express "Set and
  // Reset only under the lock"), so they carry no annotation; every Set and Reset of the
  // first two is made under `listLock` all the same.
  // manual: set while the worker may find a request to take (queued, token free)
  EventHandle workAvailable;
  // manual: set while `done` holds requests, throughout a flush once BeginFlush has
  // returned, and while a collector asleep in WaitForNext could perform a queued request
  EventHandle doneAvailable;
  // The id of the thread performing a request (the token), 0 when none is.
  DWORD performer GUARDED_BY(listLock);
  // BeginFlush calls waiting for the request being performed.
  LONG waitingForFlush GUARDED_BY(listLock);
  // Woken when the token is given back while a flush waits (`waitingForFlush`); the
  // flushes sleep on it with `listLock`.
  CritCondition tokenReturned;
  // Collectors asleep (or about to sleep) on `doneAvailable` with a time-out that lets
  // them perform.
  LONG collectorsAsleep GUARDED_BY(listLock);
  // Collector mode (see above): TRUE once a collector performed, until the worker takes
  // the queue over.
  BOOL collectorsPerform GUARDED_BY(listLock);
  // Requests performed by collectors so far; the worker's watch compares it.
  ULONG collectorPerformCount GUARDED_BY(listLock);
  EventHandle threadExit;                          // manual: the worker must end
  KernelHandle workerThread GUARDED_BY(listLock);  // null until started
  DWORD workerId GUARDED_BY(listLock);             // 0 until started
  LONG owedReleases GUARDED_BY(listLock);          // taken over by DeferReleaseOnWorker
};

}  // namespace streampull
