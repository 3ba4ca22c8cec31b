// ScriptedStream: an IStream test double over an in-memory byte array whose behaviour a
// test scripts: short reads, a chosen Read, Seek or Stat result (a failure code, or a
// success code such as 0x00040000), a forward-only mode, a reported size that differs from
// the data, data that grows or shrinks (IStream::SetSize), calls held until the test lets
// them go (for flush, shutdown and replacement tests), and a callback run inside the next
// call of a chosen kind (for streams that call back into their reader). It counts its
// calls, references and the names its Stat hands out, and logs every Read.
//
// Lifetime: the test owns the object (on the stack or in a smart pointer). AddRef and
// Release only count; a Release to zero does not delete, so a test can check that every
// reference taken was given back (RefCount() back at its starting value of 1). A test that
// gives up its own reference (Release) makes the holder's the last one: the double then
// records whether that last reference went while one of its own calls was still running,
// which for a real stream would be a use after free.
//
// Thread-safe: calls may come from an engine's worker thread while the test scripts or
// inspects the stream from its own thread.
#pragma once

#include <objbase.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace streampull {

class ScriptedStream : public IStream {
 public:
  struct ReadCall {
    LONGLONG position;
    ULONG requested;
  };
  // The calls that can be held or carry a callback.
  enum class Call { kRead, kSeek, kStat };

  // A stream holding `size` bytes whose value at position p is PatternByte(p).
  explicit ScriptedStream(size_t size);
  explicit ScriptedStream(std::vector<BYTE> data);
  ScriptedStream(const ScriptedStream&) = delete;
  ScriptedStream& operator=(const ScriptedStream&) = delete;
  virtual ~ScriptedStream();

  static BYTE PatternByte(ULONGLONG position) {
    return static_cast<BYTE>((position * 131u + (position >> 8) * 7u + 17u) & 0xFF);
  }

  // Scripting. Each setting stays until changed.
  void SetMaxBytesPerRead(ULONG limit);  // reads copy at most this many bytes; 0 = no limit
  void SetReadResult(HRESULT result);    // a failure copies nothing; a success code is
                                         // returned in place of S_OK/S_FALSE
  void SetStatResult(HRESULT result);    // a failure leaves the record untouched
  void SetSeekResult(HRESULT result);    // a failure leaves the position where it was
  // Forward-only: a Seek to anywhere but the current position fails with
  // STG_E_INVALIDFUNCTION (as a pipe or network stream does); reading goes on from where
  // the last read ended.
  void SetForwardOnly(bool forwardOnly);
  void SetReportedSize(ULONGLONG size);  // size reported by Stat instead of the data's
  // IStream::SetSize grows the data (with pattern bytes) or cuts it; it also drops a
  // reported size set before.

  // Holding: after Hold(call, nth), the nth next call of that kind and every one after it
  // block (before doing anything) until ReleaseHeldCall; WaitForHeldCall returns once such
  // a call is blocked. HoldReads, WaitForHeldRead and ReleaseHeldRead are the same for
  // Read.
  void Hold(Call call, int nth = 1);
  void WaitForHeldCall();
  void ReleaseHeldCall();
  void HoldReads() { Hold(Call::kRead); }
  void WaitForHeldRead() { WaitForHeldCall(); }
  void ReleaseHeldRead() { ReleaseHeldCall(); }

  // Runs `action` once, inside the next call of that kind (after its work, before it
  // returns), on the calling thread and without the double's lock held, so the action
  // may call back into whoever is calling the stream.
  void DoInsideNextCall(Call call, std::function<void()> action);

  // Counters and logs.
  LONG RefCount() const;
  LONG AddRefCalls() const;
  LONG ReleaseCalls() const;
  LONG ReadCalls() const;
  LONG SeekCalls() const;
  LONG StatCalls() const;
  // Names handed out by Stat (every call without STATFLAG_NONAME hands one out, in task
  // memory, for the caller to free).
  LONG NamesHandedOut() const;
  // TRUE once the last reference went while a call of this stream was still running.
  bool LastReleaseDuringCall() const;
  // Releases made while a Read of this stream was running (on any thread).
  LONG ReleasesDuringRead() const;
  std::vector<ReadCall> Reads() const;
  ULONGLONG CurrentPosition() const;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // ISequentialStream
  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG count, ULONG* read) override;
  HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG count, ULONG* written) override;
  // IStream
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin,
                                 ULARGE_INTEGER* newPosition) override;
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER newSize) override;
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                                   ULARGE_INTEGER* written) override;
  HRESULT STDMETHODCALLTYPE Commit(DWORD flags) override;
  HRESULT STDMETHODCALLTYPE Revert() override;
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count,
                                       DWORD lockType) override;
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count,
                                         DWORD lockType) override;
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* statistics, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE Clone(IStream** copy) override;

 private:
  // Marks a call of this kind as running (and holds it if asked to); `guard` holds `mutex`.
  void EnterCall(Call call, std::unique_lock<std::mutex>& guard);
  // Marks the call as finished and runs its one-shot action, if any, without `mutex`.
  void LeaveCall(Call call, std::unique_lock<std::mutex>& guard);

  mutable std::mutex mutex;
  std::condition_variable changed;
  std::vector<BYTE> data;
  ULONGLONG position = 0;
  ULONG maxBytesPerRead = 0;
  HRESULT readResult = S_OK;
  HRESULT statResult = S_OK;
  HRESULT seekResult = S_OK;
  bool forwardOnly = false;
  bool hasReportedSize = false;
  ULONGLONG reportedSize = 0;
  bool holding = false;
  Call heldKind = Call::kRead;
  int callsBeforeHold = 0;
  bool callHeld = false;
  std::function<void()> insideAction;
  Call insideKind = Call::kRead;
  LONG callsRunning = 0;
  LONG readsRunning = 0;
  LONG refCount = 1;
  LONG addRefCalls = 0;
  LONG releaseCalls = 0;
  LONG readCalls = 0;
  LONG seekCalls = 0;
  LONG statCalls = 0;
  LONG namesHandedOut = 0;
  bool lastReleaseDuringCall = false;
  LONG releasesDuringRead = 0;
  std::vector<ReadCall> reads;
};

}  // namespace streampull
