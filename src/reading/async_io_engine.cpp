#include "reading/async_io_engine.h"

#include <new>

#include "foundation/alignment.h"
#include "foundation/auto_lock.h"
#include "foundation/status_codes.h"

namespace streampull {

namespace {

// An address inside the module that holds the engine: the worker names its module by it.
const BYTE kModuleAnchor = 0;

}  // namespace

AsyncIoEngine::AsyncIoEngine(ByteSource* byteSource, IUnknown* ownerUnknown,
                             LONG fastReadMicroseconds)
    : source(byteSource),
      releaseTarget(ownerUnknown),
      fastReadTicks(0),
      flushing(FALSE),
      performing(FALSE),
      workerAsleep(FALSE),
      exiting(FALSE),
      fastReads(FALSE),
      collectorsAsleep(0),
      waitingForFlush(0),
      workerId(0),
      owedReleases(0) {
  LARGE_INTEGER frequency;
  if (fastReadMicroseconds > 0 && QueryPerformanceFrequency(&frequency)) {
    fastReadTicks = frequency.QuadPart * fastReadMicroseconds / 1000000;
    if (fastReadTicks <= 0) fastReadTicks = 1;
  }
}

AsyncIoEngine::~AsyncIoEngine() {
  BeginFlush();
  {
    AutoLock guard(&listLock);
    exiting = TRUE;
    workReady.WakeAll();
  }
  // The handle is closed only once the worker has ended, unless this is the worker
  // itself (its deferred release of the owner): it touches nothing of the engine after
  // that release returns, and ends on its own.
  if (workerThread) {
    if (workerId != GetCurrentThreadId()) WaitForSingleObject(workerThread.Get(), INFINITE);
    workerThread.Reset();
  }
  while (ReadRequest* request = done.RemoveHead()) delete request;
  while (ReadRequest* request = spare.RemoveHead()) delete request;
  // The conditions, the queues and the lock go with the members.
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

ReadRequest* AsyncIoEngine::TakeRecord() {
  ReadRequest* request = spare.RemoveHead();
  if (request) return request;
  return new (std::nothrow) ReadRequest;
}

void AsyncIoEngine::GiveBackRecord(ReadRequest* request) {
  if (spare.GetCount() < kMaxSpare) {
    spare.AddTail(request);
  } else {
    delete request;
  }
}

HRESULT AsyncIoEngine::QueueRequest(LONGLONG position, LONG length, ReadAlignment alignment,
                                    BYTE* buffer, IMediaSample* context, DWORD_PTR user) {
  if (alignment == ReadAlignment::kAligned && !IsAlignedRequest(position, length, buffer)) {
    return VFW_E_BADALIGN;
  }
  AutoLock guard(&listLock);
  if (flushing) return VFW_E_WRONG_STATE;
  ReadRequest* request = TakeRecord();
  if (!request) return E_OUTOFMEMORY;
  // A request the worker could not be started for is given back: nothing has seen it, the
  // engine stays usable and a later call may start the thread.
  const HRESULT started = StartThread();
  if (FAILED(started)) {
    GiveBackRecord(request);
    return started;
  }
  request->Prepare(source, position, length, alignment, buffer, context, user);
  requests.AddTail(request);
  WakeWorkerIfNeeded();
  return S_OK;
}

HRESULT AsyncIoEngine::StartThread() {
  if (workerThread) return S_OK;
  DWORD threadId = 0;
  workerThread.Reset(CreateThread(nullptr, 0, ThreadProc, this, 0, &threadId));
  if (workerThread) {
    workerId = threadId;
    return S_OK;
  }
  return HResultFromLastError();
}

DWORD WINAPI AsyncIoEngine::ThreadProc(LPVOID parameter) {
  // The last release of the owner may be made on this thread, after which it still runs
  // the module's code: a reference of its own keeps the module loaded until the thread
  // has left it. Without one (the call failed) the thread runs as before.
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCWSTR>(&kModuleAnchor), &module)) {
    module = nullptr;
  }
  static_cast<AsyncIoEngine*>(parameter)->WorkerLoop();
  if (module) FreeLibraryAndExitThread(module, 0);  // does not return
  return 0;
}

void AsyncIoEngine::WakeWorkerIfNeeded() {
  // Over a fast stream work is needed only once the collectors hold fewer finished requests
  // than are queued: a host that has finished requests left works on them meanwhile.
  if (workerAsleep && !requests.IsEmpty() &&
      (!fastReads || requests.GetCount() > done.GetCount())) {
    workerAsleep = FALSE;
    workReady.WakeAll();
  }
}

void AsyncIoEngine::WakeCollectors() {
  if (collectorsAsleep > 0) doneReady.WakeAll();
}

BOOL AsyncIoEngine::WorkerLoop() {
  // A run: the requests performed between two sleeps, timed as a whole (two counter reads
  // a run, none a request).
  LONG runCount = 0;
  LARGE_INTEGER runStart;
  runStart.QuadPart = 0;
  listLock.Lock();
  while (!exiting) {
    ReadRequest* request = requests.RemoveHead();
    if (!request) {
      if (runCount > 0) {
        LARGE_INTEGER now;
        fastReads = fastReadTicks > 0 && QueryPerformanceCounter(&now) &&
                            now.QuadPart - runStart.QuadPart < fastReadTicks * runCount
                        ? TRUE
                        : FALSE;
        runCount = 0;
      }
      // Whoever wakes the worker clears `workerAsleep`; other wake-ups sleep again.
      workerAsleep = TRUE;
      while (workerAsleep && !exiting) workReady.Wait(listLock);
      workerAsleep = FALSE;
      continue;
    }
    if (runCount++ == 0 && fastReadTicks > 0) QueryPerformanceCounter(&runStart);
    performing = TRUE;
    listLock.Unlock();
    request->PerformQueued();
    listLock.Lock();
    performing = FALSE;
    done.AddTail(request);
    WakeCollectors();
    if (waitingForFlush > 0) flushDone.WakeAll();
    if (owedReleases > 0) {
      // Releases the stream made of the owner from inside the request just performed,
      // made now that it is in `done`, without the lock.
      const LONG owed = owedReleases;
      owedReleases = 0;
      listLock.Unlock();
      if (!MakeOwedReleases(releaseTarget, owed)) return FALSE;  // the engine is gone
      listLock.Lock();
    }
  }
  listLock.Unlock();
  return TRUE;
}

BOOL AsyncIoEngine::OnWorker() {
  return workerThread && workerId == GetCurrentThreadId() ? TRUE : FALSE;
}

BOOL AsyncIoEngine::DeferReleaseOnWorker() {
  AutoLock guard(&listLock);
  if (releaseTarget == nullptr || !performing || !OnWorker()) return FALSE;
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

HRESULT AsyncIoEngine::WaitForNext(DWORD timeoutMs, IMediaSample** context, DWORD_PTR* user,
                                   LONG* actual) {
  if (!context || !user || !actual) return E_POINTER;
  *context = nullptr;
  HRESULT result = VFW_E_TIMEOUT;  // the answer when nothing is handed back
  BOOL waited = FALSE;
  DWORD start = 0;
  AutoLock guard(&listLock);
  for (;;) {
    if (ReadRequest* request = done.RemoveHead()) {
      // Settled when it was performed (ReadRequest::PerformQueued).
      result = request->status;
      *actual = request->length;
      *context = request->context;
      *user = request->user;
      GiveBackRecord(request);
      // One finished request fewer: the worker may be needed now.
      WakeWorkerIfNeeded();
      return result;
    }
    // A finished flush leaves nothing to wait for.
    if (FlushFinished()) return VFW_E_WRONG_STATE;
    // Nothing finished: whatever is queued has woken the worker already (a sleeping worker
    // is woken whenever the queue outgrows `done`, and `done` is empty here).
    DWORD waitMs = timeoutMs;
    if (timeoutMs != INFINITE) {
      if (!waited) start = GetTickCount();
      const DWORD elapsed = GetTickCount() - start;
      if (elapsed >= timeoutMs) return result;
      waitMs = timeoutMs - elapsed;
    }
    waited = TRUE;
    ++collectorsAsleep;
    doneReady.Wait(listLock, waitMs);
    --collectorsAsleep;
  }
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
  // Unperformed: their status stays VFW_E_TIMEOUT. They can be collected at once.
  while (ReadRequest* request = requests.RemoveHead()) done.AddTail(request);
  WakeCollectors();
  // A flush reached from inside the stream's call on the worker cannot wait for that call:
  // its request reaches `done` once the call returns.
  if (performing && !OnWorker()) {
    ++waitingForFlush;
    while (performing) flushDone.Wait(listLock);
    --waitingForFlush;
  }
  WakeCollectors();
  return S_OK;
}

HRESULT AsyncIoEngine::EndFlush() {
  AutoLock guard(&listLock);
  flushing = FALSE;
  return S_OK;
}

}  // namespace streampull
