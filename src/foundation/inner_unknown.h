// InnerUnknown: the non-delegating IUnknown of an object that can be aggregated.
//
// Its three operations have the meaning and slot order of IUnknown's. A query for
// IID_IUnknown on an object always answers its InnerUnknown (seen as an IUnknown*), so the
// aggregating object controls the inner object's lifetime through it.
#pragma once

#include <objbase.h>

namespace streampull {

class InnerUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG STDMETHODCALLTYPE InnerAddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE InnerRelease() = 0;

 protected:
  ~InnerUnknown() = default;
};

}  // namespace streampull
