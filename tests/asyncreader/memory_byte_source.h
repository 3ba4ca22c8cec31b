// MemoryByteSource: a ByteSource over bytes in memory with a chosen alignment, for
// exercising the output pin with alignments other than the 1 of ComStreamSource.
//
// Byte p holds ScriptedStream::PatternByte(p). Positioning follows ComStreamSource: a
// negative position or one beyond the size answers S_FALSE; the size itself is accepted.
// Owned by the test, which must keep it alive longer than the filter reading from it.
// The lock makes positioning and reading one step; `position` is guarded by it.
#pragma once

#include <windows.h>

#include <cstring>
#include <vector>

#include "foundation/crit_lock.h"
#include "reading/byte_source.h"
#include "support/scripted_stream.h"

class MemoryByteSource : public ByteSource {
 public:
  MemoryByteSource(size_t size, LONG alignment) : data(size), alignment(alignment) {
    for (size_t i = 0; i < size; ++i) data[i] = ScriptedStream::PatternByte(i);
  }

  HRESULT SetPointer(LONGLONG newPosition) override {
    if (newPosition < 0 || newPosition > static_cast<LONGLONG>(data.size())) return S_FALSE;
    lock.Lock();
    position = newPosition;
    lock.Unlock();
    return S_OK;
  }
  HRESULT Read(BYTE* buffer, LONG length, BOOL, LONG* bytesRead) override {
    lock.Lock();
    LONGLONG left = static_cast<LONGLONG>(data.size()) - position;
    LONG count = left < length ? static_cast<LONG>(left) : length;
    if (count > 0) std::memcpy(buffer, data.data() + position, static_cast<size_t>(count));
    position += count;
    *bytesRead = count;
    lock.Unlock();
    return S_OK;
  }
  HRESULT Size(LONGLONG* total, LONGLONG* available) override {
    *total = static_cast<LONGLONG>(data.size());
    if (available != nullptr) *available = static_cast<LONGLONG>(data.size());
    return S_OK;
  }
  LONG Alignment() override { return alignment; }
  // The analysis sees the source itself as the lock; it is `lock`.
  void Lock() ACQUIRE() NO_THREAD_SAFETY_ANALYSIS override { lock.Lock(); }
  void Unlock() RELEASE() NO_THREAD_SAFETY_ANALYSIS override { lock.Unlock(); }

 private:
  std::vector<BYTE> data;
  LONG alignment;
  CritLock lock;
  LONGLONG position = 0;
};
