// Alignment tests shared by the reader's engine and its output pin.
//
// An alignment is a power of two (IsPowerOfTwo tells); a value is aligned when it has no
// bit set under the alignment's mask (alignment - 1). Only the low 32 bits of a value take
// part, so a 64-bit position or an address is tested through its low 32 bits, the same
// bits whatever its signedness.
#pragma once

#include <windows.h>

namespace streampull {

inline bool IsPowerOfTwo(LONG value) { return value > 0 && (value & (value - 1)) == 0; }

// TRUE when the low 32 bits of `value` are a multiple of `alignment`.
inline bool IsAlignedTo(ULONGLONG value, LONG alignment) {
  return (static_cast<ULONG>(value) & (static_cast<ULONG>(alignment) - 1u)) == 0;
}

}  // namespace streampull
