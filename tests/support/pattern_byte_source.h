// PatternByteSource: a ByteSource of any size whose byte p is ScriptedStream::PatternByte(p),
// computed on read (nothing is stored), with a chosen alignment, for exercising the output
// pin with alignments other than the 1 of ComStreamSource.
//
// Positioning follows ComStreamSource: a negative position or one beyond the size answers
// S_FALSE; the size itself is accepted. A negative read length is refused. Owned by the
// test, which must keep it alive longer than the filter reading from it. The lock makes
// positioning and reading one step; `position` is guarded by it.
#pragma once

#include <windows.h>

#include "foundation/crit_lock.h"
#include "reading/byte_source.h"
#include "support/scripted_stream.h"

namespace streampull {

class PatternByteSource : public ByteSource {
 public:
  PatternByteSource(LONGLONG size, LONG alignment) : size(size), alignment(alignment) {}

  HRESULT SetPointer(LONGLONG to) override {
    if (to < 0 || to > size) return S_FALSE;
    lock.Lock();
    position = to;
    lock.Unlock();
    return S_OK;
  }
  HRESULT Read(BYTE* buffer, LONG length, ReadAlignment, LONG* bytesRead) override {
    *bytesRead = 0;
    if (length < 0) return E_INVALIDARG;
    lock.Lock();
    const LONGLONG left = size - position;
    const LONG count = left < length ? static_cast<LONG>(left) : length;
    for (LONG i = 0; i < count; ++i)
      buffer[i] = ScriptedStream::PatternByte(static_cast<ULONGLONG>(position + i));
    if (count > 0) position += count;
    *bytesRead = count > 0 ? count : 0;
    lock.Unlock();
    return S_OK;
  }
  HRESULT Size(LONGLONG* total, LONGLONG* available) override {
    *total = size;
    if (available != nullptr) *available = size;
    return S_OK;
  }
  LONG Alignment() override { return alignment; }
  // The analysis sees the source itself as the lock; it is `lock`.
  void Lock() ACQUIRE() NO_THREAD_SAFETY_ANALYSIS override { lock.Lock(); }
  void Unlock() RELEASE() NO_THREAD_SAFETY_ANALYSIS override { lock.Unlock(); }

 private:
  const LONGLONG size;
  const LONG alignment;
  CritLock lock;
  LONGLONG position = 0;  // guarded by `lock`
};

}  // namespace streampull
