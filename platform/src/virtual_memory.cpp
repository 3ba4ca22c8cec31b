// Virtual memory with the 64 KiB allocation granularity of the real system: every
// block starts on a multiple of 65536 and is zero-filled. Reserved-only blocks are
// mapped inaccessible and become readable and writable when committed.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <new>

#include "fault_points.h"
#include "platform_test_controls.h"
#include "windows.h"

namespace {

constexpr uintptr_t kGranularity = 65536;
constexpr uintptr_t kPageSize = 4096;

// Mapping size of every live block by start address; guarded by blocksLock. Needed
// because VirtualFree(MEM_RELEASE) is called with size 0.
std::mutex blocksLock;
std::map<uintptr_t, size_t>* blocks = nullptr;

uintptr_t RoundUp(uintptr_t value, uintptr_t unit) { return (value + unit - 1) / unit * unit; }

int Protection(DWORD protect) {
  switch (protect) {
    case PAGE_NOACCESS:
      return PROT_NONE;
    case PAGE_READONLY:
      return PROT_READ;
    case PAGE_READWRITE:
      return PROT_READ | PROT_WRITE;
  }
  return -1;
}

// The live block containing [address, address + size), or false.
bool FindBlock(uintptr_t address, size_t size, uintptr_t* start, size_t* length) {
  if (!blocks) return false;
  auto it = blocks->upper_bound(address);
  if (it == blocks->begin()) return false;
  --it;
  if (address + size > it->first + it->second || address + size < address) return false;
  *start = it->first;
  *length = it->second;
  return true;
}

LPVOID Reserve(SIZE_T size, int protection) {
  if (size == 0 || size > SIZE_MAX - 2 * kGranularity) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  size_t length = RoundUp(size, kPageSize);
  // Over-map by one granule, then trim both ends so the block starts aligned.
  size_t mapped = length + kGranularity;
  void* raw = mmap(nullptr, mapped, protection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  uintptr_t base = reinterpret_cast<uintptr_t>(raw);
  uintptr_t start = RoundUp(base, kGranularity);
  if (start > base) munmap(raw, start - base);
  uintptr_t tail = start + length;
  if (base + mapped > tail) munmap(reinterpret_cast<void*>(tail), base + mapped - tail);

  std::lock_guard<std::mutex> guard(blocksLock);
  try {
    if (!blocks) blocks = new std::map<uintptr_t, size_t>;
    (*blocks)[start] = length;
  } catch (const std::bad_alloc&) {
    munmap(reinterpret_cast<void*>(start), length);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return reinterpret_cast<LPVOID>(start);
}

}  // namespace

PLATFORM_API LPVOID WINAPI VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType,
                                        DWORD protect) {
  if (platform::ShouldFail(kFaultVirtualMemory)) return nullptr;
  int protection = Protection(protect);
  if (protection < 0 || !(allocationType & (MEM_COMMIT | MEM_RESERVE)) ||
      (allocationType & ~(MEM_COMMIT | MEM_RESERVE))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!address) return Reserve(size, allocationType & MEM_COMMIT ? protection : PROT_NONE);

  // Committing pages of a block reserved earlier.
  uintptr_t first = reinterpret_cast<uintptr_t>(address) / kPageSize * kPageSize;
  uintptr_t last = RoundUp(reinterpret_cast<uintptr_t>(address) + size, kPageSize);
  std::lock_guard<std::mutex> guard(blocksLock);
  uintptr_t start;
  size_t length;
  if (!(allocationType & MEM_COMMIT) || size == 0 ||
      !FindBlock(first, last - first, &start, &length) ||
      mprotect(reinterpret_cast<void*>(first), last - first, protection) != 0) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return nullptr;
  }
  return reinterpret_cast<LPVOID>(first);
}

PLATFORM_API BOOL WINAPI VirtualFree(LPVOID address, SIZE_T size, DWORD freeType) {
  uintptr_t at = reinterpret_cast<uintptr_t>(address);
  std::lock_guard<std::mutex> guard(blocksLock);
  uintptr_t start;
  size_t length;
  if (freeType == MEM_RELEASE) {
    // Only a whole block, named by its start address with size 0.
    if (size != 0 || !FindBlock(at, 0, &start, &length) || start != at) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    munmap(address, length);
    blocks->erase(start);
    return TRUE;
  }
  if (freeType == MEM_DECOMMIT) {
    uintptr_t first = at / kPageSize * kPageSize;
    uintptr_t last = RoundUp(at + size, kPageSize);
    if (!FindBlock(first, last - first, &start, &length)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    if (size == 0) {  // the whole block
      first = start;
      last = start + length;
    }
    // Fresh anonymous pages: inaccessible again, and zero when committed later.
    mmap(reinterpret_cast<void*>(first), last - first, PROT_NONE,
         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    return TRUE;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

PLATFORM_API LONG PlatformLiveVirtualBlocks(void) {
  std::lock_guard<std::mutex> guard(blocksLock);
  return blocks != nullptr ? static_cast<LONG>(blocks->size()) : 0;
}

PLATFORM_API void WINAPI GetSystemInfo(LPSYSTEM_INFO info) {
  *info = SYSTEM_INFO{};
  info->dwPageSize = kPageSize;
  info->dwAllocationGranularity = kGranularity;
  info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(kGranularity);
  info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(UINTPTR_MAX - kGranularity);
  long processors = sysconf(_SC_NPROCESSORS_ONLN);
  info->dwNumberOfProcessors = processors > 0 ? static_cast<DWORD>(processors) : 1;
  info->dwActiveProcessorMask = processors >= static_cast<long>(8 * sizeof(DWORD_PTR))
                                    ? ~DWORD_PTR{0}
                                    : (DWORD_PTR{1} << info->dwNumberOfProcessors) - 1;
  info->wProcessorArchitecture = sizeof(void*) == 8 ? 9 : 0;  // AMD64 : INTEL
}
