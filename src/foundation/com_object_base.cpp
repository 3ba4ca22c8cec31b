#include "foundation/com_object_base.h"

namespace streampull {

namespace {
// Reference counts handed back to callers are informative; a count that reads as 0 is
// reported as 1.
ULONG ReportedCount(LONG count) {
  return static_cast<ULONG>(count) < 1u ? 1u : static_cast<ULONG>(count);
}
}  // namespace

ComObjectBase::ComObjectBase(IUnknown* outer)
    : innerView(this), outerUnknown(outer ? outer : &innerView), refCount(0) {}

ComObjectBase::~ComObjectBase() = default;

HRESULT STDMETHODCALLTYPE ComObjectBase::InnerQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualGUID(iid, IID_IUnknown)) {
    *object = InnerAsUnknown();
    InnerAddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE ComObjectBase::InnerAddRef() {
  return ReportedCount(InterlockedIncrement(&refCount));
}

ULONG STDMETHODCALLTYPE ComObjectBase::InnerRelease() {
  const LONG remaining = InterlockedDecrement(&refCount);
  if (remaining != 0) {
    // The count is reported from the decrement's own result: once this thread has given
    // up its reference another thread may destroy the object, so it is not read again.
    return ReportedCount(remaining);
  }
  // Standing at 1 during destruction, the count cannot reach zero a second time when the
  // destructor takes and releases a reference on this object.
  refCount = 1;
  // The module stays counted until every member and base of the most derived object is
  // gone (the stream pull filter's stream source, for one, is a base destroyed after this
  // one's CountedObject part).
  DeleteHoldingModule(this);
  return 0;
}

LONG ComObjectBase::ReferenceCount() const { return InterlockedExchangeAdd(&refCount, 0); }

HRESULT HandOutInterface(IUnknown* iface, void** out) {
  if (!out) return E_POINTER;
  *out = iface;
  iface->AddRef();
  return S_OK;
}

}  // namespace streampull
