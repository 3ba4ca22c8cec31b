// The registration record now lives below the framework, in registration/. This name
// stays only for the stream pull filter's header, which still includes it; once that
// includes registration/filter_setup_info.h, this file goes.
#pragma once

#include "registration/filter_setup_info.h"
