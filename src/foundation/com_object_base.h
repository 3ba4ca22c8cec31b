// ComObjectBase: COM identity, aggregation and reference counting for the module's objects.
//
// The object is its own InnerUnknown (the non-delegating unknown) and owns its reference
// count `refCount`; when InnerRelease brings the count to zero the object destroys itself
// through its virtual destructor. Every public COM interface of a derived class forwards
// QueryInterface, AddRef and Release to `outerUnknown` (use DECLARE_DELEGATING_IUNKNOWN()):
// the aggregating object when there is one, otherwise this object's own InnerUnknown. No
// reference is held on the outer object. The base also counts the object in
// LiveObjectCount, and InnerRelease destroys the object with the module held
// (DeleteHoldingModule), so the count covers the whole destruction of the most derived
// object. `refCount` is changed only by interlocked operations; no lock is used.
//
// A derived class that serves more interfaces overrides InnerQueryInterface: it tests its
// own interface IDs in a fixed order, answers a match with HandOutInterface, and passes
// anything else to its base class's InnerQueryInterface.
#pragma once

#include <objbase.h>

#include "foundation/counted_object.h"
#include "foundation/inner_unknown.h"

namespace streampull {

class ComObjectBase : public CountedObject, public InnerUnknown {
 public:
  // `outer` is the aggregating object's IUnknown, or null for a stand-alone object.
  explicit ComObjectBase(IUnknown* outer);
  virtual ~ComObjectBase();

  ComObjectBase(const ComObjectBase&) = delete;
  ComObjectBase& operator=(const ComObjectBase&) = delete;

  // End of every query chain: IID_IUnknown gives the InnerUnknown (with a reference taken
  // through InnerAddRef), anything else E_NOINTERFACE with null stored.
  HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE InnerAddRef() override;
  ULONG STDMETHODCALLTYPE InnerRelease() override;

  // Where the public interfaces delegate; fixed at construction.
  IUnknown* OuterUnknown() const { return outerUnknown; }
  // This object's InnerUnknown seen as an IUnknown*: its QueryInterface, AddRef and
  // Release call InnerQueryInterface, InnerAddRef and InnerRelease (the virtual slots, so
  // overrides apply). The same pointer for the whole life of the object.
  IUnknown* InnerAsUnknown() { return &innerView; }
  // The object's own reference count (informative; 0 after construction).
  LONG ReferenceCount() const;

 private:
  // The non-delegating unknown as a genuine IUnknown object, so that callers holding it
  // make ordinary, well-defined virtual calls.
  class InnerView : public IUnknown {
   public:
    explicit InnerView(ComObjectBase* owner) : owner(owner) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
      return owner->InnerQueryInterface(iid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return owner->InnerAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return owner->InnerRelease(); }

   private:
    ComObjectBase* owner;
  };

  InnerView innerView;
  IUnknown* outerUnknown;
  mutable LONG refCount;
};

// Stores `iface` through `out` and takes a reference through `iface` itself (so it goes
// wherever that interface's AddRef forwards). E_POINTER, with nothing done, when `out` is
// null.
HRESULT HandOutInterface(IUnknown* iface, void** out);

// Placed in a class derived from ComObjectBase and from public COM interfaces: defines
// their IUnknown methods as forwarders to OuterUnknown(), results unchanged.
#define DECLARE_DELEGATING_IUNKNOWN()                                            \
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override { \
    return OuterUnknown()->QueryInterface(iid, object);                          \
  }                                                                              \
  ULONG STDMETHODCALLTYPE AddRef() override { return OuterUnknown()->AddRef(); } \
  ULONG STDMETHODCALLTYPE Release() override { return OuterUnknown()->Release(); }

}  // namespace streampull
