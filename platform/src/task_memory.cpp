// COM task memory.
#include <cstdlib>

#include "objbase.h"

PLATFORM_API LPVOID WINAPI CoTaskMemAlloc(SIZE_T size) { return std::malloc(size ? size : 1); }

PLATFORM_API LPVOID WINAPI CoTaskMemRealloc(LPVOID block, SIZE_T size) {
  return std::realloc(block, size ? size : 1);
}

PLATFORM_API void WINAPI CoTaskMemFree(LPVOID block) { std::free(block); }
