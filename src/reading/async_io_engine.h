// AsyncIoEngine: performs reads from a ByteSource, queued or synchronous.
//
// Who performs what, and who waits for whom:
// - Queued reads: QueueRequest appends a ReadRequest to `requests`. The engine's one
//   worker thread (started by the first successful queueing, ended by the destructor)
//   takes them in queue order, performs each without `listLock` and appends it to `done`.
//   Nothing else performs a queued request.
// - WaitForNext only collects: it hands back the head of `done` at once when there is one,
//   and otherwise sleeps on `doneReady` for no longer than its time-out. It never calls the
//   source.
// - Synchronous reads run on the caller's thread and meet the worker only at the source's
//   lock.
// - The worker sleeps on `workReady` only when `requests` is empty or nobody needs its
//   work yet, and wakes nobody while it is busy. BeginFlush hands every queued request back
//   unperformed (VFW_E_TIMEOUT), waits on `flushDone` for the request being performed, and
//   refuses new requests until EndFlush. The worker never waits for itself.
//
// Hand-offs are what queued reads cost, so they are paid only when needed. The worker
// performs everything queued before it sleeps, and is woken only while it sleeps; a
// collector that finds a finished request takes it under `listLock` alone. Over a slow
// stream (the worker's last run of reads took kFastReadMicroseconds or more a request, or
// it has not read yet) a request queued while the worker sleeps wakes it at once, so reads
// start ahead of the host. Over a fast stream it is woken only once the collectors hold
// fewer finished requests than are queued (checked at every queueing and collection, so
// always before a collector finds `done` empty): until then the host has finished requests
// to work on, and a host that collects one request and queues the next wakes the worker
// once per batch, not once per request. Condition variables are woken only when someone
// sleeps on them, so a busy engine makes no system call of its own.
//
// The source's stream may call back from inside a request on the worker. A BeginFlush made
// there does not wait for the request being performed (its own caller); the request
// reaches `done` when the call returns, and only then does the flush count as finished for
// collectors. The owner's releases made there are taken over (DeferReleaseOnWorker) and
// made by the worker loop once the request is in `done`, without `listLock`; when the last
// of them destroys the owner (and the engine in it, whose destructor then does not wait for
// the worker, its caller), the loop returns at once and touches nothing of the engine.
// The worker holds a reference on the module that contains it for as long as it runs, so
// that such a last release can never leave it executing an unloaded module.
//
// Ownership: the reader filter owns the engine by value. The engine does not own `source`
// nor `releaseTarget` (the owner's own unknown, may be null). It owns every queued request
// from QueueRequest until WaitForNext takes it back (to `spare`, for the next queueing;
// the destructor frees the uncollected and spare ones) and the worker thread handle.
//
// Locking: `listLock` guards every field below it except the conditions, which are woken
// under it and slept on with it (clang's analysis checks the fields). No read is performed,
// no owed release is made and no foreign code is called while it is held. It is a leaf:
// the source's lock is never taken under it (DeferReleaseOnWorker, reached from inside a
// read, takes it the other way round, for a moment). `source`, `releaseTarget` and
// `fastReadTicks` are set at construction and never change.
#pragma once

#include <strmif.h>
#include <vfwmsgs.h>

#include "foundation/crit_condition.h"
#include "foundation/crit_lock.h"
#include "foundation/kernel_handle.h"
#include "reading/byte_source.h"
#include "reading/read_request.h"
#include "reading/request_queue.h"

namespace streampull {

class AsyncIoEngine {
 public:
  // Collected request records kept for reuse at most (more are freed).
  static constexpr LONG kMaxSpare = 64;
  // Reads faster than this (per request, over the worker's last run) make a fast stream.
  static constexpr LONG kFastReadMicroseconds = 50;

  // `releaseTarget`, when given, is the owner's unknown whose releases on the worker are
  // deferred (DeferReleaseOnWorker). `fastReadMicroseconds` may be chosen: 0 makes every
  // stream slow (tests that want reads started at once), a huge value every stream fast.
  explicit AsyncIoEngine(ByteSource* source, IUnknown* releaseTarget = nullptr,
                         LONG fastReadMicroseconds = kFastReadMicroseconds);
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
  // VFW_E_TIMEOUT when nothing finished within `timeoutMs`; VFW_E_WRONG_STATE while
  // flushing once nothing is left to collect.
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
  // once the request is in `done`. FALSE on every other thread (the caller releases as
  // usual).
  BOOL DeferReleaseOnWorker() EXCLUDES(listLock);

 private:
  static DWORD WINAPI ThreadProc(LPVOID parameter);
  // The worker's loop: sleeps until woken, performs what is queued, ends when told. FALSE
  // when an owed release destroyed the engine.
  BOOL WorkerLoop() EXCLUDES(listLock);
  BOOL IsAlignedRequest(LONGLONG position, LONG length, const BYTE* buffer);
  HRESULT StartThread() REQUIRES(listLock);
  // TRUE on the worker thread.
  BOOL OnWorker() REQUIRES(listLock);
  // Makes `owed` releases of `target`, called without `listLock`. FALSE when the last one
  // destroyed the owner (and this engine): the caller must then touch nothing of it.
  static BOOL MakeOwedReleases(IUnknown* target, LONG owed);
  // Wakes the worker if it sleeps and has work that someone needs now (see above).
  void WakeWorkerIfNeeded() REQUIRES(listLock);
  // Wakes the collectors asleep in WaitForNext, if any.
  void WakeCollectors() REQUIRES(listLock);
  // TRUE once a flush has handed everything back and nothing is being performed: collectors
  // are then answered at once. (A flush made on the worker from inside its request returns
  // before that request is in `done`.)
  BOOL FlushFinished() REQUIRES(listLock) {
    return flushing && waitingForFlush == 0 && !performing;
  }
  // A request record to prepare: a spare one, or a new one (null when none can be had).
  ReadRequest* TakeRecord() REQUIRES(listLock);
  // Keeps `request` for reuse, or frees it when enough are kept.
  void GiveBackRecord(ReadRequest* request) REQUIRES(listLock);

  ByteSource* const source;
  IUnknown* const releaseTarget;
  // The fast-read bound in performance-counter ticks (0: nothing is fast).
  LONGLONG fastReadTicks;
  CritLock listLock;
  BOOL flushing GUARDED_BY(listLock);
  // Queued, not yet taken by the worker; oldest first.
  RequestQueue requests GUARDED_BY(listLock);
  // Finished or flushed, not yet collected; oldest first.
  RequestQueue done GUARDED_BY(listLock);
  // Collected records kept for the next queueings (at most kMaxSpare).
  RequestQueue spare GUARDED_BY(listLock);
  // TRUE while the worker performs a request it took from `requests` (not yet in `done`).
  BOOL performing GUARDED_BY(listLock);
  // TRUE while the worker sleeps (or is about to) and nobody has woken it; whoever wakes it
  // clears it, so the worker is woken once per sleep.
  BOOL workerAsleep GUARDED_BY(listLock);
  // TRUE once the worker must end.
  BOOL exiting GUARDED_BY(listLock);
  // TRUE when the worker's last run of reads was fast (see above).
  BOOL fastReads GUARDED_BY(listLock);
  // Collectors asleep (or about to sleep) on `doneReady`.
  LONG collectorsAsleep GUARDED_BY(listLock);
  // BeginFlush calls waiting on `flushDone` for the request being performed.
  LONG waitingForFlush GUARDED_BY(listLock);
  // The conditions, each slept on with `listLock`: the worker on `workReady` (woken when
  // `workerAsleep` is cleared or `exiting` set), collectors on `doneReady` (a request
  // reached `done`, or a flush finished), flushes on `flushDone` (`performing` cleared).
  CritCondition workReady;
  CritCondition doneReady;
  CritCondition flushDone;
  KernelHandle workerThread GUARDED_BY(listLock);  // null until started
  DWORD workerId GUARDED_BY(listLock);             // 0 until started
  LONG owedReleases GUARDED_BY(listLock);          // taken over by DeferReleaseOnWorker
};

}  // namespace streampull
