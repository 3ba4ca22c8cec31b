// StandaloneUnknown: IUnknown for the module's objects that cannot be aggregated (the
// class factory, the enumerators, the media sample).
//
// `Interface` is the one COM interface the object derives from (possibly through a chain
// such as IMediaSample2 -> IMediaSample -> IUnknown); `Iids` are the interface IDs it
// answers besides IID_IUnknown. Every answer is the same pointer (the object seen as
// `Interface`), with a reference taken through AddRef. An unknown ID gives E_NOINTERFACE
// with null stored. A null out-parameter gives E_POINTER for every ID, unless the derived
// class declares `static constexpr bool kNullOutRefusedForAnyId = false`: then only a
// served ID gives E_POINTER and an unknown one E_NOINTERFACE, nothing stored.
//
// The reference count starts at the value the derived class passes and changes only by
// interlocked operations. The release that brings it to zero calls Derived::FinalRelease
// (resolved at compile time, no virtual call): by default the object is deleted as a
// Derived with the module held (DeleteHoldingModule), since its destruction may release
// the last reference on another module object and then still run. A derived class that
// recycles instead of deleting declares its own FinalRelease. Counting the object in
// LiveObjectCount is the derived class's choice (derive from CountedObject as well).
#pragma once

#include <objbase.h>
#include <windows.h>

#include "foundation/counted_object.h"

namespace streampull {

template <class Derived, class Interface, const IID*... Iids>
class StandaloneUnknown : public Interface {
 public:
  StandaloneUnknown(const StandaloneUnknown&) = delete;
  StandaloneUnknown& operator=(const StandaloneUnknown&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr && Derived::kNullOutRefusedForAnyId) return E_POINTER;
    if (IsEqualGUID(iid, IID_IUnknown) || (IsEqualGUID(iid, *Iids) || ...)) {
      if (object == nullptr) return E_POINTER;
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    if (object != nullptr) *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    return static_cast<ULONG>(InterlockedIncrement(&refCount));
  }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG remaining = InterlockedDecrement(&refCount);
    // Nothing of the object is touched after the final release: it may be gone.
    if (remaining == 0) static_cast<Derived*>(this)->FinalRelease();
    return static_cast<ULONG>(remaining);
  }

 protected:
  // Read through Derived, so a derived class may hide it (see QueryInterface).
  static constexpr bool kNullOutRefusedForAnyId = true;

  explicit StandaloneUnknown(LONG initialReferences) : refCount(initialReferences) {}
  ~StandaloneUnknown() = default;

  // The default end of the last reference: delete the object with the module held.
  void FinalRelease() { DeleteHoldingModule(static_cast<Derived*>(this)); }
  // Sets the count outright, for an object that is handed out again after recycling
  // while nobody else can see it.
  void SetReferenceCount(LONG count) { refCount = count; }
  // The count as it stands, read with an interlocked operation.
  LONG CurrentReferenceCount() { return InterlockedCompareExchange(&refCount, 0, 0); }

 private:
  LONG refCount;  // interlocked
};

}  // namespace streampull
