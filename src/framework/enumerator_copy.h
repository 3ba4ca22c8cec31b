// CopyEnumerator: the common part of the enumerators' Clone.
//
// An enumerator that has fallen out of step with what it enumerates (its owner's version
// is no longer the one it was synchronised with) cannot be copied: the copy would start
// from a position that means nothing. Otherwise the copy is made by `make` (a new
// enumerator with a reference count of 1, or null when it cannot be allocated) and handed
// out through `copy`, whose caller then owns that reference.
#pragma once

#include <objbase.h>
#include <vfwmsgs.h>
#include <windows.h>

namespace streampull {

// `copy` is not null (the caller has refused a null one). VFW_E_ENUM_OUT_OF_SYNC, with
// null stored, when `ownerVersion` differs from `enumeratorVersion`; E_OUTOFMEMORY, with
// null stored, when `make` returns null; S_OK otherwise.
template <class Interface, class Make>
HRESULT CopyEnumerator(Interface** copy, LONG ownerVersion, LONG enumeratorVersion, Make make) {
  if (ownerVersion != enumeratorVersion) {
    *copy = nullptr;
    return VFW_E_ENUM_OUT_OF_SYNC;
  }
  Interface* made = make();
  *copy = made;
  return made != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace streampull
