// ComRef<T>: owns one reference on a COM interface and releases it when it goes.
// The tool keeps its own small smart pointer so that it depends on nothing of the
// module's sources: it reaches the module only through exported functions and COM.
#pragma once

#include <utility>

template <typename T>
class ComRef {
 public:
  ComRef() = default;
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ComRef(ComRef&& other) noexcept : ptr(std::exchange(other.ptr, nullptr)) {}
  ComRef& operator=(ComRef&& other) noexcept {
    if (this != &other) {
      Reset();
      ptr = std::exchange(other.ptr, nullptr);
    }
    return *this;
  }
  ~ComRef() { Reset(); }

  // Takes over a reference the caller already holds.
  static ComRef Adopt(T* raw) {
    ComRef ref;
    ref.ptr = raw;
    return ref;
  }

  T* Get() const { return ptr; }
  T* operator->() const { return ptr; }
  explicit operator bool() const { return ptr != nullptr; }

  // For out-parameters: releases what is held and hands out the slot.
  T** Receive() {
    Reset();
    return &ptr;
  }
  // For QueryInterface-style out-parameters typed void**.
  void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }

  void Reset() {
    if (ptr) std::exchange(ptr, nullptr)->Release();
  }

 private:
  T* ptr = nullptr;
};
