#include "reading/async_io_engine.h"

#include <new>

#include "foundation/alignment.h"
#include "foundation/auto_lock.h"
#include "foundation/status_codes.h"

namespace streampull {

AsyncIoEngine::AsyncIoEngine(ByteSource* byteSource, IUnknown* ownerUnknown, DWORD watchMin,
                             DWORD watchMax)
    : source(byteSource),
      releaseTarget(ownerUnknown),
      watchMinMs(watchMin),
      watchMaxMs(watchMax < watchMin ? watchMin : watchMax),
      flushing(FALSE),
      workAvailable(TRUE),
      doneAvailable(TRUE),
      performer(0),
      waitingForFlush(0),
      collectorsAsleep(0),
      collectorsPerform(FALSE),
      collectorPerformCount(0),
      threadExit(TRUE),
      workerId(0),
      owedReleases(0) {}

AsyncIoEngine::~AsyncIoEngine() {
  BeginFlush();
  threadExit.Set();
  // The handle is closed only once the worker has ended, unless this is the worker
  // itself (its deferred release of the owner): it touches nothing of the engine after
  // that release returns, and ends on its own.
  if (workerThread) {
    if (workerId != GetCurrentThreadId()) WaitForSingleObject(workerThread.Get(), INFINITE);
    workerThread.Reset();
  }
  while (ReadRequest* request = done.RemoveHead()) delete request;
  // The events, the queues and the lock go with the members, in that order.
}

BOOL AsyncIoEngine::IsAligned(LONG value) {
  return IsAlignedTo(static_cast<ULONGLONG>(value), source->Alignment()) ? TRUE : FALSE;
}

BOOL AsyncIoEngine::IsAlignedRequest(LONGLONG position, LONG length, const BYTE* buffer) {
  // Only the low 32 bits of a position and of an address take part (IsAlignedTo).
  const LONG alignment = source->Alignment();
  return IsAlignedTo(static_cast<ULONGLONG>(position), alignment) &&
                 IsAlignedTo(static_cast<ULONGLONG>(length), alignment) &&
                 IsAlignedTo(reinterpret_cast<UINT_PTR>(buffer), alignment)
             ? TRUE
             : FALSE;
}

HRESULT AsyncIoEngine::QueueRequest(LONGLONG position, LONG length, ReadAlignment alignment,
                                    BYTE* buffer, IMediaSample* context, DWORD_PTR user) {
  if (alignment == ReadAlignment::kAligned && !IsAlignedRequest(position, length, buffer)) {
    return VFW_E_BADALIGN;
  }
  // Without its events the worker could never be woken nor a result collected.
  if (!workAvailable.Handle() || !doneAvailable.Handle() || !threadExit.Handle()) {
    return E_OUTOFMEMORY;
  }
  ReadRequest* request = new (std::nothrow) ReadRequest;
  if (!request) return E_OUTOFMEMORY;
  request->Prepare(source, position, length, alignment, buffer, context, user);
  const HRESULT result = PutRequest(request);
  if (FAILED(result)) delete request;
  return result;
}

HRESULT AsyncIoEngine::PutRequest(ReadRequest* request) {
  AutoLock guard(&listLock);
  if (flushing) return VFW_E_WRONG_STATE;
  const HRESULT result = StartThread();
  // The caller frees the request when the worker could not be started: nothing has seen
  // it, the engine stays usable and a later call may start the thread.
  if (FAILED(result)) return result;
  requests.AddTail(request);
  if (performer != 0) return S_OK;  // the performer passes the work on when it is done
  if (collectorsAsleep > 0) {
    // A collector waiting for a result performs this request itself; a collector leaving
    // without it hands it to the worker (WaitForNext).
    doneAvailable.Set();
  } else {
    WakeWorkerIfNeeded();
  }
  return S_OK;
}

HRESULT AsyncIoEngine::StartThread() {
  if (workerThread) return S_OK;
  threadExit.Reset();
  DWORD threadId = 0;
  workerThread.Reset(CreateThread(nullptr, 0, ThreadProc, this, 0, &threadId));
  if (workerThread) {
    workerId = threadId;
    return S_OK;
  }
  return HResultFromLastError();
}

DWORD WINAPI AsyncIoEngine::ThreadProc(LPVOID parameter) {
  static_cast<AsyncIoEngine*>(parameter)->WorkerLoop();
  return 0;
}

void AsyncIoEngine::WakeWorkerIfNeeded() {
  if (!collectorsPerform && WorkReady()) workAvailable.Set();
}

void AsyncIoEngine::WorkerLoop() {
  const HANDLE handles[2] = {threadExit.Handle(), workAvailable.Handle()};
  DWORD watchMs = watchMinMs;
  ULONG performedBefore = 0;
  listLock.Lock();
  for (;;) {
    // The worker performs only when woken for it: a request queued for a collector asleep
    // in WaitForNext is that collector's, even before this thread first looks.
    DWORD timeoutMs = INFINITE;
    if (collectorsPerform) {
      timeoutMs = watchMs;
      performedBefore = collectorPerformCount;
      workAvailable.Reset();
    } else if (!WorkReady()) {
      // Set again by whoever makes work ready for the worker (WakeWorkerIfNeeded).
      workAvailable.Reset();
    }
    listLock.Unlock();
    const DWORD woken = WaitForMultipleObjects(2, handles, FALSE, timeoutMs);
    // Told to end (wins over work), or the wait failed.
    if (woken != WAIT_OBJECT_0 + 1 && woken != WAIT_TIMEOUT) return;
    listLock.Lock();
    if (woken == WAIT_TIMEOUT && collectorsPerform) {
      if (collectorPerformCount != performedBefore) {
        // The collectors are performing: watch less often.
        watchMs = watchMs >= watchMaxMs / 2 ? watchMaxMs : 2 * watchMs;
      } else if (!requests.IsEmpty() || watchMs >= watchMaxMs) {
        // Queued work nobody performed for a whole time-out (it is the worker's now), or
        // an engine idle through the longest time-out (queueing wakes the worker again).
        collectorsPerform = FALSE;
        watchMs = watchMinMs;
      } else {
        watchMs = watchMs >= watchMaxMs / 2 ? watchMaxMs : 2 * watchMs;
      }
    }
    // A collector that performs turns collector mode on meanwhile: the worker stops.
    while (!collectorsPerform && PerformNext()) {
      if (owedReleases > 0) {
        // Releases the stream made of the owner from inside the request just performed,
        // made now that it is in `done`, without the lock.
        const LONG owed = owedReleases;
        owedReleases = 0;
        listLock.Unlock();
        if (!MakeOwedReleases(releaseTarget, owed)) return;  // the engine is gone
        listLock.Lock();
      }
    }
  }
}

ReadRequest* AsyncIoEngine::GetNextRequest() {
  // `workAvailable` is reset by the worker alone, before it waits: a reset here could
  // take back a wake-up the worker has not seen yet.
  return requests.RemoveHead();
}

BOOL AsyncIoEngine::OnWorker() {
  return workerThread && workerId == GetCurrentThreadId() ? TRUE : FALSE;
}

BOOL AsyncIoEngine::DeferReleaseOnWorker() {
  AutoLock guard(&listLock);
  // Only the worker's own request: a collector performs inside the host's WaitForNext,
  // whose reference on the pin keeps the owner alive until the call returns.
  if (releaseTarget == nullptr || performer != GetCurrentThreadId() || !OnWorker()) return FALSE;
  ++owedReleases;
  return TRUE;
}

BOOL AsyncIoEngine::MakeOwedReleases(IUnknown* target, LONG owed) {
  // Any of these releases may destroy the owner and the engine with it.
  for (; owed > 0; --owed) {
    if (target->Release() == 0) return FALSE;
  }
  return TRUE;
}

BOOL AsyncIoEngine::PerformNext() {
  if (performer != 0) return FALSE;
  ReadRequest* request = GetNextRequest();
  if (!request) return FALSE;
  performer = GetCurrentThreadId();
  listLock.Unlock();
  request->PerformQueued();
  listLock.Lock();
  done.AddTail(request);
  doneAvailable.Set();
  performer = 0;
  if (waitingForFlush > 0) tokenReturned.WakeAll();
  WakeWorkerIfNeeded();
  return TRUE;
}

void AsyncIoEngine::UpdateDoneAvailable() {
  // After a flush has finished, `doneAvailable` stays signalled so that collectors are
  // answered at once.
  if (!done.IsEmpty() || FlushFinished() || (collectorsAsleep > 0 && WorkReady())) {
    doneAvailable.Set();
  } else {
    doneAvailable.Reset();
  }
}

ReadRequest* AsyncIoEngine::GetDoneRequest() {
  ReadRequest* request = done.RemoveHead();
  UpdateDoneAvailable();
  return request;
}

HRESULT AsyncIoEngine::WaitForNext(DWORD timeoutMs, IMediaSample** context, DWORD_PTR* user,
                                   LONG* actual) {
  if (!context || !user || !actual) return E_POINTER;
  *context = nullptr;
  ReadRequest* request = nullptr;
  HRESULT empty = VFW_E_TIMEOUT;  // the answer when nothing is handed back
  // A collector with no time to wait does not perform either: the worker does.
  BOOL mayPerform = timeoutMs != 0 ? TRUE : FALSE;
  listLock.Lock();
  for (;;) {
    request = GetDoneRequest();
    if (request) break;
    // A finished flush leaves nothing to wait for.
    if (FlushFinished()) {
      empty = VFW_E_WRONG_STATE;
      break;
    }
    // Rather than sleep until the worker has performed the oldest request, perform it
    // here; its result is then at the head of `done` (or behind requests a flush
    // handed back meanwhile).
    if (mayPerform && WorkReady()) {
      ++collectorPerformCount;
      if (!collectorsPerform) {
        // Collector mode: the worker is woken once more, to start watching.
        collectorsPerform = TRUE;
        workAvailable.Set();
      }
      PerformNext();
      continue;
    }
    if (timeoutMs == 0 || !mayPerform) break;
    ++collectorsAsleep;
    listLock.Unlock();
    const BOOL woken = doneAvailable.Wait(timeoutMs);
    listLock.Lock();
    --collectorsAsleep;
    // Timed out: one last look at `done`, without performing. Otherwise another
    // collector may have taken what woke this one; look and wait again.
    if (!woken) mayPerform = FALSE;
  }
  // A request queued for a collector that is leaving without it goes to the worker.
  WakeWorkerIfNeeded();
  listLock.Unlock();
  if (!request) return empty;
  // Settled when it was performed (ReadRequest::PerformQueued).
  const HRESULT result = request->status;
  *actual = request->length;
  *context = request->context;
  *user = request->user;
  delete request;
  return result;
}

HRESULT AsyncIoEngine::SyncReadAligned(LONGLONG position, LONG length, BYTE* buffer, LONG* actual,
                                       IMediaSample* context) {
  if (!actual) return E_POINTER;
  if (!IsAlignedRequest(position, length, buffer)) return VFW_E_BADALIGN;
  ReadRequest request;
  request.Prepare(source, position, length, ReadAlignment::kAligned, buffer, context, 0);
  request.Perform();
  *actual = request.length;
  return request.status;
}

HRESULT AsyncIoEngine::SyncRead(LONGLONG position, LONG length, BYTE* buffer) {
  if (IsAlignedRequest(position, length, buffer)) {
    LONG count = 0;
    return SyncReadAligned(position, length, buffer, &count, nullptr);
  }
  ReadRequest request;
  request.Prepare(source, position, length, ReadAlignment::kAny, buffer, nullptr, 0);
  return request.Perform();
}

HRESULT AsyncIoEngine::Length(LONGLONG* total, LONGLONG* available) {
  if (!total) return E_POINTER;
  return source->Size(total, available);
}

HRESULT AsyncIoEngine::Alignment(LONG* alignment) {
  if (!alignment) return E_POINTER;
  *alignment = source->Alignment();
  return S_OK;
}

HRESULT AsyncIoEngine::BeginFlush() {
  AutoLock guard(&listLock);
  flushing = TRUE;
  while (ReadRequest* request = GetNextRequest()) {
    done.AddTail(request);  // unperformed: its status stays VFW_E_TIMEOUT
    doneAvailable.Set();
  }
  // A flush reached from inside the stream's call on the performing thread cannot wait for
  // that call: its request reaches `done` once the call returns.
  if (performer != 0 && performer != GetCurrentThreadId()) {
    ++waitingForFlush;
    while (performer != 0) tokenReturned.Wait(listLock);
    --waitingForFlush;
  }
  doneAvailable.Set();
  return S_OK;
}

HRESULT AsyncIoEngine::EndFlush() {
  AutoLock guard(&listLock);
  flushing = FALSE;
  UpdateDoneAvailable();
  return S_OK;
}

}  // namespace streampull
