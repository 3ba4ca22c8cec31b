// PinEnumerator: IEnumPins over a FilterBase's pins.
//
// It copies nothing: each Next asks the filter for its pins one by one (PinAt). When the
// filter's pin-set version changes, Next resynchronises by itself (back to index 0 with
// the new count) and passes over the pins it already handed out since the last Reset,
// so no pin is returned twice between two resets.
//
// Ownership and lifetime: created by FilterBase::EnumPins (or Clone) with a reference
// count of 1 and destroyed by its last Release. It holds one reference on `filter`
// (through IBaseFilter), which keeps the filter and its pins alive. `handedOut` holds
// plain pointers, no references. Not counted in LiveObjectCount;
// its last Release destroys it with the module held, since releasing the filter may end
// the module's last live object while the enumerator's destruction still runs.
//
// Threading: the reference count is interlocked (StandaloneUnknown); Next, Skip, Reset and Clone
// take no lock and must not be called concurrently on the same enumerator.
#pragma once

#include <objbase.h>
#include <strmif.h>
#include <windows.h>

#include "foundation/com_ptr.h"
#include "foundation/ptr_list.h"
#include "foundation/standalone_unknown.h"

namespace streampull {

class FilterBase;

class PinEnumerator : public StandaloneUnknown<PinEnumerator, IEnumPins, &IID_IEnumPins> {
 public:
  // Over `owner` from its first pin, or as a copy of `original` (position, count, version
  // and the pins handed out). Adds a reference to the filter.
  explicit PinEnumerator(FilterBase* owner, PinEnumerator* original = nullptr);

  HRESULT STDMETHODCALLTYPE Next(ULONG wanted, IPin** pins, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumPins** copy) override;
  virtual ~PinEnumerator();

 private:
  LONG position;              // index of the next pin to look at
  LONG pinCount;              // the filter's CountPins when last synchronised
  ComPtr<FilterBase> filter;  // keeps the filter and its pins alive
  LONG version;               // the filter's PinSetVersion when last synchronised
  PtrList handedOut;          // PinBase* returned by Next since creation or the last Reset
};

}  // namespace streampull
