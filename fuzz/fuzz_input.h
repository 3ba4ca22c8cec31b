// FuzzInput: hands out a fuzzer's input bytes as values, then zeros once they run out,
// so every input, however short, is a complete program for a target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data(data), left(size) {}

  bool Empty() const { return left == 0; }

  template <class T>
  T Take() {
    T value{};
    const size_t count = left < sizeof(T) ? left : sizeof(T);
    if (count > 0) std::memcpy(&value, data, count);
    data += count;
    left -= count;
    return value;
  }
  // A value in [0, bound) (0 when bound is 0).
  uint32_t Below(uint32_t bound) { return bound == 0 ? 0 : Take<uint32_t>() % bound; }
  // Copies up to `count` bytes into `out`; the rest of `out` is left as it is.
  void Fill(void* out, size_t count) {
    const size_t taken = left < count ? left : count;
    if (taken > 0) std::memcpy(out, data, taken);
    data += taken;
    left -= taken;
  }

 private:
  const uint8_t* data;
  size_t left;
};

// Stops the fuzzer with a message when a property that must hold does not.
#define FUZZ_CHECK(condition)                                                             \
  do {                                                                                    \
    if (!(condition)) {                                                                   \
      std::fprintf(stderr, "check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
      std::fflush(stderr);                                                                \
      __builtin_trap();                                                                   \
    }                                                                                     \
  } while (0)
