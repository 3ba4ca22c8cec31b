// Sample times of pull-mode byte ranges: a byte position p is carried as the time
// p x kUnitsPerByte (times are in 100 ns units, so one byte is one second of "time").
// The reader, its hosts and the tests all convert through here.
#pragma once

#include <strmif.h>

namespace streampull {

constexpr REFERENCE_TIME kUnitsPerByte = 10000000;

// The sample time of byte position `position`.
constexpr REFERENCE_TIME ByteToTime(LONGLONG position) { return position * kUnitsPerByte; }

// The byte position of sample time `time` (rounded toward zero).
constexpr LONGLONG TimeToByte(REFERENCE_TIME time) { return time / kUnitsPerByte; }

}  // namespace streampull
