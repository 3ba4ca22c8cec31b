// COM task memory: the C heap, with failure injection.
#include <cstdlib>

#include "fault_points.h"
#include "objbase.h"

PLATFORM_API LPVOID WINAPI CoTaskMemAlloc(SIZE_T size) {
  if (platform::ShouldFail(kFaultTaskMemory)) return nullptr;
  void* block = std::malloc(size ? size : 1);
  if (!block) SetLastError(ERROR_OUTOFMEMORY);
  return block;
}

PLATFORM_API LPVOID WINAPI CoTaskMemRealloc(LPVOID block, SIZE_T size) {
  if (block && size == 0) {  // the system's convention: frees the block
    std::free(block);
    return nullptr;
  }
  if (platform::ShouldFail(kFaultTaskMemory)) return nullptr;  // `block` stays valid
  void* grown = std::realloc(block, size ? size : 1);
  if (!grown) SetLastError(ERROR_OUTOFMEMORY);
  return grown;
}

PLATFORM_API void WINAPI CoTaskMemFree(LPVOID block) { std::free(block); }
