/*
 * Walks a pin's proposed types by index, asking the pin for each one on demand rather than holding
 * a list. Its only state is a position and the pin's type version as it was seen. Next, Skip and
 * Clone refuse once the pin's version differs from that copy, and Reset takes the current version
 * again.
 */
#include "framework/media_type_enumerator.h"

#include <vfwmsgs.h>

#include <cstdint>
#include <new>

#include "foundation/com_object_base.h"
#include "foundation/counted_object.h"
#include "foundation/media_type_value.h"
#include "framework/enumerator_copy.h"
#include "framework/pin_base.h"

namespace streampull {

namespace {

// Moves `position` forward by `count`, stopping at the largest position instead of
// wrapping: a position that far out is past the end of any type list.
LONG Advance(LONG position, ULONG count) {
  // For example, 2147483640 plus 10 is 2147483650 in 64 bits, above INT32_MAX, so 2147483647 is
  // returned instead of a negative wrap.
  const int64_t moved = static_cast<int64_t>(position) + count;
  return moved > INT32_MAX ? INT32_MAX : static_cast<LONG>(moved);
}

}  // namespace

MediaTypeEnumerator::MediaTypeEnumerator(PinBase* owner, MediaTypeEnumerator* original)
    : StandaloneUnknown(1), position(0), pin(owner), version(0) {
  if (original == nullptr) {
    version = pin->TypeVersion();
  } else {
    position = original->position;
    version = original->version;
  }
}

MediaTypeEnumerator::~MediaTypeEnumerator() = default;

HRESULT STDMETHODCALLTYPE MediaTypeEnumerator::Next(ULONG wanted, AM_MEDIA_TYPE** types,
                                                    ULONG* fetched) {
  if (types == nullptr) return E_POINTER;
  if (pin->TypeVersion() != version) return VFW_E_ENUM_OUT_OF_SYNC;
  // Without a count to report, the caller could not tell how many types arrived, so more than one
  // is refused.
  if (fetched != nullptr) {
    *fetched = 0;
  } else if (wanted > 1) {
    return E_INVALIDARG;
  }

  ULONG remaining = wanted;
  ULONG stored = 0;
  while (remaining != 0) {
    MediaTypeValue value;
    LONG at = position;
    // The position moves before the pin is asked, so it can run past the end.
    position = Advance(position, 1);
    if (pin->ProposedTypeAt(at, &value) != S_OK) break;

    types[stored] = value.MoveToTaskMemory().Detach();
    // A failed task-memory copy ends the walk, and the result is S_FALSE with the count stored so
    // far.
    if (types[stored] == nullptr) break;
    ++stored;
    --remaining;
  }

  if (fetched != nullptr) *fetched = stored;
  return remaining == 0 ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE MediaTypeEnumerator::Skip(ULONG count) {
  if (count == 0) return S_OK;
  if (pin->TypeVersion() != version) return VFW_E_ENUM_OUT_OF_SYNC;
  position = Advance(position, count);
  MediaTypeValue probe;
  // Only the last skipped position is probed: from 0, Skip(3) probes 2, giving S_OK over three
  // types and S_FALSE over two.
  return pin->ProposedTypeAt(position - 1, &probe) == S_OK ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE MediaTypeEnumerator::Reset() {
  position = 0;
  version = pin->TypeVersion();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MediaTypeEnumerator::Clone(IEnumMediaTypes** copy) {
  // The version is read only when there is somewhere to put the copy.
  if (copy == nullptr) return E_POINTER;
  return CopyEnumerator(copy, pin->TypeVersion(), version, [this]() -> IEnumMediaTypes* {
    return new (std::nothrow) MediaTypeEnumerator(pin.Get(), this);
  });
}

}  // namespace streampull
