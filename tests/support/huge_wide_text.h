// HugeWideText: a zero-terminated UTF-16 text of billions of units that costs almost no
// memory, for tests of code that measures or copies texts of 2^31 units and more.
//
// The text is `units` copies of `fill`, then `last` (when it is not 0), then the
// terminator. Every 1 MiB stretch of it maps the same shared memory, so the text costs
// its page tables (about 2 MiB per 2^31 units) and one or two megabytes. Read-only.
// Needs a 64-bit address space: elsewhere Get() is null, as it is when mapping fails.
// Under ThreadSanitizer too: it instruments every load, so a scan of billions of units
// takes many minutes there, and such a scan has nothing to show it about threads.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define HUGE_WIDE_TEXT_UNAVAILABLE 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define HUGE_WIDE_TEXT_UNAVAILABLE 1
#endif
#endif

#include <sys/mman.h>
#include <unistd.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace streampull {

class HugeWideText {
 public:
  HugeWideText(size_t units, WCHAR fill, WCHAR last = 0) {
#ifdef HUGE_WIDE_TEXT_UNAVAILABLE
    (void)units, (void)fill, (void)last;
    return;
#endif
    if (sizeof(void*) < 8) return;
    const size_t fillBytes = units * sizeof(WCHAR);
    const size_t fullChunks = fillBytes / kChunk;
    const size_t tailBytes = fillBytes % kChunk;
    // Whole chunks of fill, one chunk with the rest, `last` and the terminator, and one
    // chunk of zeros after it.
    size = (fullChunks + 2) * kChunk;
    void* base = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) return;
    region = static_cast<char*>(base);
    std::vector<WCHAR> chunk(kChunk / sizeof(WCHAR), fill);
    bool mapped = fullChunks == 0 || MapChunks(chunk, 0, fullChunks);
    std::vector<WCHAR> tail(kChunk / sizeof(WCHAR), 0);
    for (size_t i = 0; i < tailBytes / sizeof(WCHAR); ++i) tail[i] = fill;
    tail[tailBytes / sizeof(WCHAR)] = last;
    mapped = mapped && MapChunks(tail, fullChunks, 1);
    if (!mapped) {
      munmap(region, size);
      region = nullptr;
    }
  }
  ~HugeWideText() {
    if (region != nullptr) munmap(region, size);
  }
  HugeWideText(const HugeWideText&) = delete;
  HugeWideText& operator=(const HugeWideText&) = delete;

  const WCHAR* Get() const { return reinterpret_cast<const WCHAR*>(region); }

 private:
  static constexpr size_t kChunk = size_t{1} << 20;

  // Maps `content` (one chunk) at chunks first .. first + count - 1 of the region.
  bool MapChunks(const std::vector<WCHAR>& content, size_t first, size_t count) {
    const int fd = memfd_create("huge-wide-text", MFD_CLOEXEC);
    if (fd < 0) return false;
    bool ok = write(fd, content.data(), kChunk) == static_cast<ssize_t>(kChunk);
    for (size_t i = first; ok && i < first + count; ++i) {
      ok =
          mmap(region + i * kChunk, kChunk, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0) != MAP_FAILED;
    }
    close(fd);  // the mappings keep the memory
    return ok;
  }

  char* region = nullptr;
  size_t size = 0;
};

}  // namespace streampull
