/*
 * Defines the module's live object count; each constructor adds one and the destructor takes it
 * away.
 */
#include "foundation/counted_object.h"

namespace streampull {

LONG LiveObjectCount = 0;

CountedObject::CountedObject() { InterlockedIncrement(&LiveObjectCount); }

// A copy is a separate live object, so it is counted too, matching the decrement its destructor
// makes.
CountedObject::CountedObject(const CountedObject&) { InterlockedIncrement(&LiveObjectCount); }

CountedObject::~CountedObject() { InterlockedDecrement(&LiveObjectCount); }

}  // namespace streampull
