// ComPtr<T>: owns one COM reference on an interface pointer and releases it when it goes.
//
// Construction from a raw pointer and copying add a reference; Attach takes over a
// reference the caller already holds; Detach hands the reference back to the caller;
// CopyTo hands a new reference out through an out-parameter; As queries the object for
// another interface into another ComPtr.
// Not thread-safe: one ComPtr is used by one thread at a time.
#pragma once

#include <objbase.h>

namespace streampull {

template <class T>
class ComPtr {
 public:
  ComPtr() : pointer(nullptr) {}
  explicit ComPtr(T* object) : pointer(object) {
    if (pointer) pointer->AddRef();
  }
  ComPtr(const ComPtr& other) : pointer(other.pointer) {
    if (pointer) pointer->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : pointer(other.pointer) { other.pointer = nullptr; }
  ~ComPtr() { Reset(); }

  ComPtr& operator=(const ComPtr& other) {
    T* incoming = other.pointer;  // read first: `other` may be this very ComPtr
    if (incoming) incoming->AddRef();
    Reset();
    pointer = incoming;
    return *this;
  }
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      Reset();
      pointer = other.pointer;
      other.pointer = nullptr;
    }
    return *this;
  }

  // Releases the reference held (if any) and holds nothing.
  void Reset() {
    T* old = pointer;
    pointer = nullptr;
    if (old) old->Release();
  }
  // Releases the reference held, then takes over `object`'s reference without AddRef.
  void Attach(T* object) {
    Reset();
    pointer = object;
  }
  // Gives up the reference to the caller without Release.
  T* Detach() {
    T* old = pointer;
    pointer = nullptr;
    return old;
  }
  T* Get() const { return pointer; }
  // Releases the reference held and returns the address to receive a new one through an
  // out-parameter (such as QueryInterface's).
  T** Receive() {
    Reset();
    return &pointer;
  }
  // Stores the pointer held (null when none) through `out` with a reference of its own
  // for the receiver. E_POINTER, with nothing done, when `out` is null.
  HRESULT CopyTo(T** out) const {
    if (out == nullptr) return E_POINTER;
    if (pointer) pointer->AddRef();
    *out = pointer;
    return S_OK;
  }
  // Asks the object held for the interface `iid` (which must be U's) and stores the
  // result in `*out`, releasing what `*out` held before. E_POINTER when `out` is null or
  // nothing is held; otherwise QueryInterface's result, with `*out` empty on failure.
  template <class U>
  HRESULT As(REFIID iid, ComPtr<U>* out) const {
    if (out == nullptr) return E_POINTER;
    if (pointer == nullptr) {
      out->Reset();
      return E_POINTER;
    }
    U* received = nullptr;
    const HRESULT hr = pointer->QueryInterface(iid, reinterpret_cast<void**>(&received));
    out->Attach(SUCCEEDED(hr) ? received : nullptr);
    return hr;
  }
  T* operator->() const { return pointer; }
  explicit operator bool() const { return pointer != nullptr; }

 private:
  T* pointer;
};

}  // namespace streampull
