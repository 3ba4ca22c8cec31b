// OwnedHandle<Traits>: owns one handle of the system and closes it when it goes, the way
// an owned handle wraps the SDK's handles: one owner at a time, so it moves and never
// copies.
//
// `Traits` names the handle's type and how to close it:
//   using Type = ...;            the handle type (HANDLE, HKEY ...)
//   static Type Invalid();       the value that owns nothing (what a failed open returns)
//   static void Close(Type);     gives the handle back to the system
// Close is never called with Invalid(). Not thread-safe: one OwnedHandle is used by one
// thread at a time (the handle it holds may of course be used from any thread).
#pragma once

namespace streampull {

template <class Traits>
class OwnedHandle {
 public:
  using Type = typename Traits::Type;

  OwnedHandle() : handle(Traits::Invalid()) {}
  // Takes over `owned` (which may be Invalid()); the caller no longer closes it.
  explicit OwnedHandle(Type owned) : handle(owned) {}
  OwnedHandle(OwnedHandle&& other) noexcept : handle(other.Detach()) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) Reset(other.Detach());
    return *this;
  }
  ~OwnedHandle() { Reset(); }

  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;

  // Closes the handle held (if any) and takes over `replacement`.
  void Reset(Type replacement = Traits::Invalid()) {
    const Type old = handle;
    handle = replacement;
    if (old != Traits::Invalid()) Traits::Close(old);
  }
  // Gives the handle up to the caller without closing it.
  Type Detach() {
    const Type old = handle;
    handle = Traits::Invalid();
    return old;
  }
  // Closes the handle held and returns the address to receive a new one through an
  // out-parameter (such as RegCreateKeyEx's).
  Type* Receive() {
    Reset();
    return &handle;
  }
  Type Get() const { return handle; }
  explicit operator bool() const { return handle != Traits::Invalid(); }

 private:
  Type handle;
};

}  // namespace streampull
