// The class factory that DllGetClassObject hands out for one row of the class table.
//
// Ownership: a ClassFactory owns nothing; it points at its constant table row. It lives
// from DllGetClassObject until its last Release, and counts in LiveObjectCount for that
// whole time, so the module stays loaded while a factory exists. Objects it creates have
// lifetimes of their own.
//
// Threading: the module registers with the threading model "Both", so any thread may
// call any method at any time. The reference count (StandaloneUnknown) and the module-wide
// serverLockCount change only through interlocked operations; no lock is needed.
#pragma once

#include <objbase.h>
#include <windows.h>

#include "foundation/counted_object.h"
#include "foundation/standalone_unknown.h"
#include "module/factory_template.h"

namespace streampull {

class ClassFactory : public CountedObject,
                     public StandaloneUnknown<ClassFactory, IClassFactory, &IID_IClassFactory> {
 public:
  explicit ClassFactory(const FactoryTemplate* factoryTemplate);
  virtual ~ClassFactory() = default;

  ClassFactory(const ClassFactory&) = delete;
  ClassFactory& operator=(const ClassFactory&) = delete;

  // IClassFactory
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

 private:
  const FactoryTemplate* factoryTemplate;
};

}  // namespace streampull
