// CountedObject: counts a live object in the module-wide LiveObjectCount.
//
// The module may be unloaded only while LiveObjectCount is zero (DllCanUnloadNow reads
// it, and nothing else). Besides the live objects it counts each server lock held while
// the lock count is positive (IClassFactory::LockServer), so that one read answers for
// both. It is changed only by interlocked increment and decrement.
//
// An object's own count ends in ~CountedObject, which runs before the members and bases
// that come after it are destroyed and before the memory is freed; and the last release
// of an object that is not counted (an enumerator, a sample) may destroy a counted one and
// then run on. So whatever destroys a heap object of the module does it through
// DeleteHoldingModule, which keeps the count raised until the delete has returned:
// DllCanUnloadNow never answers S_OK while module code is still destroying something
// (an application's IStream::Release, say, called from the filter's destruction).
#pragma once

#include <windows.h>

namespace streampull {

extern LONG LiveObjectCount;

class CountedObject {
 public:
  CountedObject();
  CountedObject(const CountedObject&);
  CountedObject& operator=(const CountedObject&) = default;
  ~CountedObject();
};

// Deletes `object` (through its virtual destructor where it has one) with LiveObjectCount
// raised for the whole destruction and the freeing of its memory. What is left after the
// count drops is the return into the caller.
template <class T>
void DeleteHoldingModule(T* object) {
  InterlockedIncrement(&LiveObjectCount);
  delete object;
  InterlockedDecrement(&LiveObjectCount);
}

}  // namespace streampull
