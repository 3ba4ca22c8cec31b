// Defines the filter's class identifier and its loading interface's identifier for the
// module; every other file only declares them through stream_pull_load.h.
#include <initguid.h>

#include "stream_pull_load.h"
