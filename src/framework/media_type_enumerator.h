// MediaTypeEnumerator: IEnumMediaTypes over the types a PinBase proposes.
//
// It copies nothing: each Next asks the pin for the type at its position
// (ProposedTypeAt) and hands out a task-memory copy that the caller owns and frees with
// its contents. When the pin's type version changes, Next, Skip and Clone refuse with
// VFW_E_ENUM_OUT_OF_SYNC until Reset.
//
// Ownership and lifetime: created by PinBase::EnumMediaTypes (or Clone) with a reference
// count of 1 and destroyed by its last Release. It holds one reference on `pin` through
// IPin, which is a reference on the pin's filter. Not counted in LiveObjectCount;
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
#include "foundation/standalone_unknown.h"

namespace streampull {

class PinBase;

class MediaTypeEnumerator
    : public StandaloneUnknown<MediaTypeEnumerator, IEnumMediaTypes, &IID_IEnumMediaTypes> {
 public:
  // Over `owner` from its first type, or as a copy of `original` (position and version).
  // Adds a reference to the pin.
  explicit MediaTypeEnumerator(PinBase* owner, MediaTypeEnumerator* original = nullptr);

  HRESULT STDMETHODCALLTYPE Next(ULONG wanted, AM_MEDIA_TYPE** types, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** copy) override;
  virtual ~MediaTypeEnumerator();

 private:
  LONG position;        // position of the next type to ask for; may run past the end
  ComPtr<PinBase> pin;  // the reference that keeps the pin's filter alive
  LONG version;         // the pin's TypeVersion at creation or the last Reset
};

}  // namespace streampull
