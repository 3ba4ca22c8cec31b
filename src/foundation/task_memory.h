// TaskMemory<T, Free>: owns one block of COM task memory (CoTaskMemAlloc) and frees it
// with `Free` when it goes: CoTaskMemFree for plain blocks such as strings
// (TaskMemory<WCHAR>), DisposeTaskMediaType for media-type records, which also frees the
// record's format block and releases its pUnk (TaskMediaType in media_type_value.h).
//
// Move-only. Detach hands the block to a caller (an out-parameter) without freeing it;
// Receive frees what is held and gives the address for an out-parameter to fill.
// Not thread-safe: the owner guards it.
#pragma once

#include <objbase.h>

namespace streampull {

// The default way to free a block: CoTaskMemFree.
template <class T>
void FreeTaskBlock(T* block) {
  CoTaskMemFree(block);
}

template <class T, void (*Free)(T*) = FreeTaskBlock<T>>
class TaskMemory {
 public:
  TaskMemory() : block(nullptr) {}
  // Takes over `owned`, which must come from task memory (or be null).
  explicit TaskMemory(T* owned) : block(owned) {}
  TaskMemory(TaskMemory&& other) noexcept : block(other.Detach()) {}
  TaskMemory& operator=(TaskMemory&& other) noexcept {
    if (this != &other) Reset(other.Detach());
    return *this;
  }
  TaskMemory(const TaskMemory&) = delete;
  TaskMemory& operator=(const TaskMemory&) = delete;
  ~TaskMemory() { Reset(); }

  // Frees the block held (if any) and takes over `owned` instead.
  void Reset(T* owned = nullptr) {
    T* old = block;
    block = owned;
    if (old != nullptr) Free(old);
  }
  // Gives the block up to the caller without freeing it.
  T* Detach() {
    T* old = block;
    block = nullptr;
    return old;
  }
  // Frees the block held and returns the address to receive a new one through an
  // out-parameter.
  T** Receive() {
    Reset();
    return &block;
  }
  T* Get() const { return block; }
  T* operator->() const { return block; }
  explicit operator bool() const { return block != nullptr; }

 private:
  T* block;
};

}  // namespace streampull
