// `streampull --version`: the tool's version (the project's) and the module registered
// for the filter: its file and the version in its version resource (Windows; a Linux
// module has none). The module is not loaded for this.
#pragma once

#include "registry_location.h"

namespace streampull_tool {

int RunVersion(const RegistryLocation& registry);

}  // namespace streampull_tool
