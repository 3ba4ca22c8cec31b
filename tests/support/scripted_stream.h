// ScriptedStream: an IStream test double over an in-memory byte array whose behaviour a
// test scripts: short reads, a chosen Read result (a failure code, or a success code such
// as 0x00040000), a failing Stat, a reported size that differs from the data, and reads
// held until the test lets them go (for flush and shutdown tests). It counts its calls and
// references and logs the position and length of every Read.
//
// Lifetime: the test owns the object (on the stack or in a smart pointer). AddRef and
// Release only count; a Release to zero does not delete, so a test can check that every
// reference taken was given back (RefCount() back at its starting value of 1).
//
// Thread-safe: reads may come from an engine's worker thread while the test scripts or
// inspects the stream from its own thread.
#pragma once

#include <objbase.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

class ScriptedStream : public IStream {
 public:
  struct ReadCall {
    LONGLONG position;
    ULONG requested;
  };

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
  void SetReportedSize(ULONGLONG size);  // size reported by Stat instead of the data's

  // Read holding: after HoldReads, the next Read blocks (before copying) until
  // ReleaseHeldRead; WaitForHeldRead returns once a Read is blocked.
  void HoldReads();
  void WaitForHeldRead();
  void ReleaseHeldRead();

  // Counters and logs.
  LONG RefCount() const;
  LONG AddRefCalls() const;
  LONG ReleaseCalls() const;
  LONG ReadCalls() const;
  LONG SeekCalls() const;
  LONG StatCalls() const;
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
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::vector<BYTE> data;
  ULONGLONG position = 0;
  ULONG maxBytesPerRead = 0;
  HRESULT readResult = S_OK;
  HRESULT statResult = S_OK;
  bool hasReportedSize = false;
  ULONGLONG reportedSize = 0;
  bool holdNextRead = false;
  bool readHeld = false;
  LONG refCount = 1;
  LONG addRefCalls = 0;
  LONG releaseCalls = 0;
  LONG readCalls = 0;
  LONG seekCalls = 0;
  LONG statCalls = 0;
  std::vector<ReadCall> reads;
};
