#include "module/class_factory.h"

#include "module/module_entry.h"

namespace streampull {

ClassFactory::ClassFactory(const FactoryTemplate* factoryTemplate)
    : StandaloneUnknown(0), factoryTemplate(factoryTemplate) {}

HRESULT STDMETHODCALLTYPE ClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  // COM's rule: a failed call leaves the caller's pointer null, never what was there.
  *object = nullptr;
  // An aggregating caller must ask for the inner object's non-delegating unknown: any
  // other interface would delegate to an outer object that cannot find the inner one.
  if (outer != nullptr && !IsEqualGUID(iid, IID_IUnknown)) return E_NOINTERFACE;

  HRESULT status = S_OK;
  ComObjectBase* created = factoryTemplate->create(outer, &status);
  if (created == nullptr) return FAILED(status) ? status : E_OUTOFMEMORY;
  if (FAILED(status)) {
    // The constructor failed: the object never had a reference, so it is deleted
    // directly rather than released.
    delete created;
    return status;
  }

  // The reference held across the query keeps the object alive while it hands out the
  // caller's reference; when the query fails, the release destroys the object.
  created->InnerAddRef();
  const HRESULT queried = created->InnerQueryInterface(iid, object);
  created->InnerRelease();
  return queried;
}

HRESULT STDMETHODCALLTYPE ClassFactory::LockServer(BOOL lock) {
  // The positive part of serverLockCount also counts in LiveObjectCount, so that
  // DllCanUnloadNow answers from one read. Each step up to a positive count adds one
  // there before the step is taken, and each step down from a positive count takes one
  // off after it: the sum never falls below the live objects and the locks held.
  if (lock) {
    InterlockedIncrement(&LiveObjectCount);
    if (InterlockedIncrement(&serverLockCount) <= 0) InterlockedDecrement(&LiveObjectCount);
  } else {
    if (InterlockedDecrement(&serverLockCount) >= 0) InterlockedDecrement(&LiveObjectCount);
  }
  return S_OK;
}

}  // namespace streampull
