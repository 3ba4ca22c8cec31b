#include "foundation/counted_object.h"

LONG LiveObjectCount = 0;

CountedObject::CountedObject() { InterlockedIncrement(&LiveObjectCount); }

CountedObject::CountedObject(const CountedObject&) { InterlockedIncrement(&LiveObjectCount); }

CountedObject::~CountedObject() { InterlockedDecrement(&LiveObjectCount); }
