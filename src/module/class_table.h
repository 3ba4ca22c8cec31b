// The module's class table: every class the module can create, in the order in which
// DllGetClassObject searches it and self-registration walks it. Constant; never changes.
#pragma once

#include "module/factory_template.h"

namespace streampull {

extern const FactoryTemplate ClassTable[];
extern const int ClassTableSize;

}  // namespace streampull
