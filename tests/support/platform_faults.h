// ResetPlatformFaults: clears every failure a test armed through the platform stand-in's
// controls (platform_test_controls.h) and zeroes their counters. Fixtures shared by the
// tests that run on Windows too call it; the real system has no such controls, so there
// it does nothing.
#pragma once

#ifdef _WIN32
inline void ResetPlatformFaults() {}
#else
#include <platform_test_controls.h>
inline void ResetPlatformFaults() { PlatformResetFaults(); }
#endif
