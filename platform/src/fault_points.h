// Internal: the counting and forced failures behind platform_test_controls.h.
#pragma once

#include "platform_test_controls.h"

namespace platform {

// Counts one call of `kind` and answers whether this call must fail. When it must,
// the last error is set to the kind's failure code.
bool ShouldFail(PlatformFault kind);

}  // namespace platform
