// RefusingUnknown: a plain IUnknown that answers no interface at all (not even IUnknown)
// and only counts its references: an aggregating outer object whose identity alone
// matters, or an object a type's pUnk points at so that the test can watch its references.
//
// Ownership: the test owns it; the count starts at `initialCount` and never destroys it
// (see TestUnknown). Thread-safe: the count is atomic.
#pragma once

#include "support/test_unknown.h"

namespace streampull {

class RefusingUnknown : public TestUnknown<IUnknown> {
 public:
  explicit RefusingUnknown(LONG initialCount = 1) : TestUnknown(kTestOwned, initialCount) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    if (object != nullptr) *object = nullptr;
    return E_NOINTERFACE;
  }
};

}  // namespace streampull
