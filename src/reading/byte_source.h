// ByteSource: the random-access byte provider under the asynchronous I/O engine.
//
// Nobody reference-counts a ByteSource: it lives exactly as long as the object that
// contains it, and the engine holds a plain pointer. A caller makes positioning and the
// following read one indivisible step by holding Lock/Unlock around both; a source whose
// underlying stream can be replaced keeps the one it had at Lock for the whole step.
//
// Units: positions and sizes are signed 64-bit byte counts; read lengths and counts are
// signed 32-bit; the alignment is a power of two.
#pragma once

#include <windows.h>

#include "thread_annotations.h"

namespace streampull {

// Whether a read's position, length and buffer address must be multiples of the source's
// alignment: kAligned reads are checked against Alignment() before they reach the source,
// kAny reads are not.
enum class ReadAlignment { kAny, kAligned };

// The source itself is the lock that makes a positioning and its read one step.
class CAPABILITY("mutex") ByteSource {
 public:
  virtual ~ByteSource() = default;

  // Moves the read position: S_OK; S_FALSE when the position cannot be read from (before
  // the start or beyond the end); or the failure that kept the source from positioning.
  virtual HRESULT SetPointer(LONGLONG position) = 0;
  // Reads up to `length` bytes at the current position into `buffer`; the count read goes
  // to *bytesRead. `alignment` tells whether position, length and buffer address were
  // verified against Alignment().
  virtual HRESULT Read(BYTE* buffer, LONG length, ReadAlignment alignment, LONG* bytesRead) = 0;
  // The total size in bytes into *total, and the available size into *available when not
  // null: S_OK, or the failure that kept the size from being known (nothing written then).
  virtual HRESULT Size(LONGLONG* total, LONGLONG* available) = 0;
  // The alignment, in bytes, that aligned requests respect.
  virtual LONG Alignment() = 0;
  virtual void Lock() ACQUIRE() = 0;
  virtual void Unlock() RELEASE() = 0;

  // What ReadAt tells in *sizeSeen besides a size: the position was not accepted (nothing
  // was read), or it was but the source could not tell its size.
  static constexpr LONGLONG kNotPositioned = -1;
  static constexpr LONGLONG kSizeUnknown = -2;

  // Positions at `position` and reads up to `length` bytes there as one step: the
  // positioning's status when it is not S_OK (S_FALSE or a failure; nothing read, count
  // 0), otherwise the read's. The count read goes to *bytesRead. *sizeSeen receives the
  // size the position was checked against (or kNotPositioned, kSizeUnknown), so that a
  // short read can be judged without asking the size again. This version takes Lock,
  // SetPointer, Size, Read and Unlock; a source that can do it with fewer calls
  // overrides it.
  virtual HRESULT ReadAt(LONGLONG position, BYTE* buffer, LONG length, ReadAlignment alignment,
                         LONG* bytesRead, LONGLONG* sizeSeen) {
    *bytesRead = 0;
    *sizeSeen = kNotPositioned;
    Lock();
    HRESULT result = SetPointer(position);
    if (result == S_OK) {
      LONGLONG total = 0;
      *sizeSeen = SUCCEEDED(Size(&total, nullptr)) ? total : kSizeUnknown;
      result = Read(buffer, length, alignment, bytesRead);
    }
    Unlock();
    return result;
  }
};

}  // namespace streampull
