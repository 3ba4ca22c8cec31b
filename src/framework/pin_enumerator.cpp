#include "framework/pin_enumerator.h"

#include <vfwmsgs.h>

#include <new>

#include "foundation/com_object_base.h"
#include "foundation/counted_object.h"
#include "framework/enumerator_copy.h"
#include "framework/filter_base.h"
#include "framework/pin_base.h"

namespace streampull {

PinEnumerator::PinEnumerator(FilterBase* owner, PinEnumerator* original)
    : StandaloneUnknown(1), position(0), pinCount(0), filter(owner), version(0) {
  if (original == nullptr) {
    version = filter->PinSetVersion();
    pinCount = filter->CountPins();
    return;
  }
  position = original->position;
  pinCount = original->pinCount;
  version = original->version;
  // A copy that could not take every node forgets the rest; the clone may then hand
  // out a pin that the original already did, which is harmless.
  handedOut.AddTailList(original->handedOut);
}

PinEnumerator::~PinEnumerator() = default;

HRESULT STDMETHODCALLTYPE PinEnumerator::Next(ULONG wanted, IPin** pins, ULONG* fetched) {
  if (pins == nullptr) return E_POINTER;
  if (fetched != nullptr) {
    *fetched = 0;
  } else if (wanted > 1) {
    return E_INVALIDARG;
  }

  LONG currentVersion = filter->PinSetVersion();
  if (currentVersion != version) {
    // The pin set changed: start again from the first index with the new count;
    // handedOut stays, so pins already returned are passed over.
    version = currentVersion;
    pinCount = filter->CountPins();
    position = 0;
  }

  ULONG available = pinCount > position ? static_cast<ULONG>(pinCount - position) : 0;
  ULONG n = available < wanted ? available : wanted;
  if (n == 0) return S_FALSE;

  ULONG stored = 0;
  while (n != 0 && position < pinCount) {
    PinBase* pin = filter->PinAt(position);
    ++position;
    if (pin == nullptr) {
      // The filter no longer yields a pin below its count: the caller must Reset. The
      // references already stored are given back, so the reported count of 0 is true,
      // and those pins are no longer counted as handed out: a later Next returns them.
      for (ULONG i = 0; i < stored; ++i) {
        ListPosition given = handedOut.Find(static_cast<PinBase*>(pins[i]));
        if (given != nullptr) handedOut.Remove(given);
        pins[i]->Release();
        pins[i] = nullptr;
      }
      return VFW_E_ENUM_OUT_OF_SYNC;
    }
    if (handedOut.Find(pin) != nullptr) continue;
    HandOutInterface(static_cast<IPin*>(pin), reinterpret_cast<void**>(&pins[stored++]));
    handedOut.AddTail(pin);
    --n;
  }

  if (fetched != nullptr) *fetched = stored;
  return stored == wanted ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE PinEnumerator::Skip(ULONG count) {
  if (filter->PinSetVersion() != version) return VFW_E_ENUM_OUT_OF_SYNC;
  ULONG available = pinCount > position ? static_cast<ULONG>(pinCount - position) : 0;
  if (count > available) return S_FALSE;
  position += static_cast<LONG>(count);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PinEnumerator::Reset() {
  version = filter->PinSetVersion();
  pinCount = filter->CountPins();
  position = 0;
  handedOut.RemoveAll();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PinEnumerator::Clone(IEnumPins** copy) {
  // The version is read only when there is somewhere to put the copy.
  if (copy == nullptr) return E_POINTER;
  return CopyEnumerator(copy, filter->PinSetVersion(), version, [this]() -> IEnumPins* {
    return new (std::nothrow) PinEnumerator(filter.Get(), this);
  });
}

}  // namespace streampull
