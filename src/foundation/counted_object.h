// CountedObject: counts a live object in the module-wide LiveObjectCount.
//
// The module may be unloaded only while LiveObjectCount is zero (DllCanUnloadNow reads
// it). It is changed only by interlocked increment and decrement.
#pragma once

#include <windows.h>

extern LONG LiveObjectCount;

class CountedObject {
 public:
  CountedObject();
  CountedObject(const CountedObject&);
  CountedObject& operator=(const CountedObject&) = default;
  ~CountedObject();
};
