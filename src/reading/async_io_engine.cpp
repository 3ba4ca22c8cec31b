#include "reading/async_io_engine.h"

#include <new>

#include "foundation/auto_lock.h"
#include "foundation/status_codes.h"

AsyncIoEngine::AsyncIoEngine(ByteSource* byteSource, IUnknown* ownerUnknown)
    : source(byteSource),
      releaseTarget(ownerUnknown),
      flushing(FALSE),
      workAvailable(TRUE),
      doneAvailable(TRUE),
      inFlight(0),
      waitingForFlush(0),
      allDone(FALSE),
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

BOOL AsyncIoEngine::IsAlignedBits(ULONG value) {
  const ULONG alignment = static_cast<ULONG>(source->Alignment());
  return (value & (alignment - 1u)) == 0 ? TRUE : FALSE;
}

BOOL AsyncIoEngine::IsAligned(LONG value) { return IsAlignedBits(static_cast<ULONG>(value)); }

BOOL AsyncIoEngine::IsAlignedRequest(LONGLONG position, LONG length, const BYTE* buffer) {
  // Only the low 32 bits of a position and of an address take part.
  return IsAlignedBits(static_cast<ULONG>(static_cast<ULONGLONG>(position))) && IsAligned(length) &&
                 IsAlignedBits(static_cast<ULONG>(reinterpret_cast<UINT_PTR>(buffer)))
             ? TRUE
             : FALSE;
}

HRESULT AsyncIoEngine::QueueRequest(LONGLONG position, LONG length, BOOL aligned, BYTE* buffer,
                                    IMediaSample* context, DWORD_PTR user) {
  if (aligned && !IsAlignedRequest(position, length, buffer)) return VFW_E_BADALIGN;
  // Without its events the worker could never be woken nor a result collected.
  if (!workAvailable.Handle() || !doneAvailable.Handle() || !allDone.Handle() ||
      !threadExit.Handle()) {
    return E_OUTOFMEMORY;
  }
  ReadRequest* request = new (std::nothrow) ReadRequest;
  if (!request) return E_OUTOFMEMORY;
  request->Prepare(source, position, length, aligned, buffer, context, user);
  const HRESULT result = PutRequest(request);
  if (FAILED(result)) delete request;
  return result;
}

HRESULT AsyncIoEngine::PutRequest(ReadRequest* request) {
  AutoLock guard(&listLock);
  if (flushing) return VFW_E_WRONG_STATE;
  requests.AddTail(request);
  workAvailable.Set();
  const HRESULT result = StartThread();
  if (FAILED(result)) {
    // The caller frees the request: it must not stay queued. No worker exists, so
    // nothing else has seen it; the engine stays usable and a later call may start the
    // thread.
    requests.Remove(request);
    if (requests.IsEmpty()) workAvailable.Reset();
  }
  return result;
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
  AsyncIoEngine* engine = static_cast<AsyncIoEngine*>(parameter);
  const HANDLE handles[2] = {engine->threadExit.Handle(), engine->workAvailable.Handle()};
  for (;;) {
    const DWORD woken = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    if (woken != WAIT_OBJECT_0 + 1) return 0;  // told to end (wins over work), or failed
    LONG owed = engine->ProcessRequests();
    if (owed > 0) {
      // Any of these releases may destroy the owner and the engine with it; a release
      // that leaves references lets any later destruction happen on another thread, which
      // waits for this one to end.
      IUnknown* const target = engine->releaseTarget;
      for (; owed > 0; --owed) {
        if (target->Release() == 0) return 0;
      }
    }
  }
}

ReadRequest* AsyncIoEngine::GetNextRequest() {
  ReadRequest* request = requests.RemoveHead();
  if (requests.IsEmpty()) workAvailable.Reset();
  return request;
}

BOOL AsyncIoEngine::OnWorker() {
  return workerThread && workerId == GetCurrentThreadId() ? TRUE : FALSE;
}

BOOL AsyncIoEngine::DeferReleaseOnWorker() {
  AutoLock guard(&listLock);
  if (releaseTarget == nullptr || inFlight <= 0 || !OnWorker()) return FALSE;
  ++owedReleases;
  return TRUE;
}

LONG AsyncIoEngine::ProcessRequests() {
  for (;;) {
    ReadRequest* request;
    {
      AutoLock guard(&listLock);
      request = GetNextRequest();
      if (!request) return 0;
      ++inFlight;
    }
    request->PerformQueued();
    AutoLock guard(&listLock);
    done.AddTail(request);
    doneAvailable.Set();
    if (--inFlight == 0 && waitingForFlush > 0) allDone.Set();
    if (owedReleases > 0) {
      const LONG owed = owedReleases;
      owedReleases = 0;
      return owed;
    }
  }
}

ReadRequest* AsyncIoEngine::GetDoneRequest() {
  ReadRequest* request = done.RemoveHead();
  // After a flush has finished, `doneAvailable` stays signalled so that collectors are
  // answered at once.
  if (done.IsEmpty() && !(flushing && waitingForFlush == 0)) doneAvailable.Reset();
  return request;
}

HRESULT AsyncIoEngine::WaitForNext(DWORD timeoutMs, IMediaSample** context, DWORD_PTR* user,
                                   LONG* actual) {
  if (!context || !user || !actual) return E_POINTER;
  *context = nullptr;
  ReadRequest* request;
  for (;;) {
    if (!doneAvailable.Wait(timeoutMs)) return VFW_E_TIMEOUT;
    AutoLock guard(&listLock);
    request = GetDoneRequest();
    if (request) break;
    // Another collector took the request that woke this one; wait again, unless a
    // finished flush leaves nothing to wait for.
    if (flushing && waitingForFlush == 0) return VFW_E_WRONG_STATE;
  }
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
  request.Prepare(source, position, length, TRUE, buffer, context, 0);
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
  request.Prepare(source, position, length, FALSE, buffer, nullptr, 0);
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
  listLock.Lock();
  flushing = TRUE;
  while (ReadRequest* request = GetNextRequest()) {
    done.AddTail(request);  // unperformed: its status stays VFW_E_TIMEOUT
    doneAvailable.Set();
  }
  // From the worker (the stream flushing from inside a read), the request in flight is
  // this call's own caller: it cannot be waited for.
  if (inFlight <= 0 || OnWorker()) {
    doneAvailable.Set();
    listLock.Unlock();
    return S_OK;
  }
  ++waitingForFlush;
  listLock.Unlock();
  for (;;) {
    allDone.Wait(INFINITE);
    listLock.Lock();
    if (inFlight == 0) break;
    listLock.Unlock();
  }
  // `allDone` releases one wait only; pass it on to any other flush still waiting.
  if (--waitingForFlush > 0) allDone.Set();
  doneAvailable.Set();
  listLock.Unlock();
  return S_OK;
}

HRESULT AsyncIoEngine::EndFlush() {
  AutoLock guard(&listLock);
  flushing = FALSE;
  if (!done.IsEmpty()) {
    doneAvailable.Set();
  } else {
    doneAvailable.Reset();
  }
  return S_OK;
}
