// Defines the filter's identifiers for the host test program, as every host that uses
// stream_pull_load.h does in exactly one file.
#include <initguid.h>

#include "stream_pull_load.h"
