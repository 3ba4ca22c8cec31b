// The media type enumerator tests' fixture: the test filter's pin and an enumerator over
// the types it proposes.
#pragma once

#include <vector>

#include "framework/media_type_enumerator.h"
#include "framework_fixture.h"

namespace streampull {

class MediaTypeEnumeratorTest : public OnePinFilterTest {
 protected:
  void TearDown() override {
    types.Reset();
    OnePinFilterTest::TearDown();
  }
  void Open() { ASSERT_EQ(pin().EnumMediaTypes(types.Receive()), S_OK); }
  // Asks for `wanted` types; returns the result and the major types received.
  HRESULT NextMajors(ULONG wanted, std::vector<GUID>* majors, IEnumMediaTypes* from = nullptr) {
    std::vector<AM_MEDIA_TYPE*> slots(wanted + 1, nullptr);
    ULONG fetched = 12345;
    HRESULT hr = (from != nullptr ? from : types.Get())->Next(wanted, slots.data(), &fetched);
    majors->clear();
    EXPECT_LE(fetched, wanted);
    for (ULONG i = 0; i < fetched && i < wanted; ++i) {
      majors->push_back(slots[i]->majortype);
      DisposeTaskMediaType(slots[i]);
    }
    return hr;
  }

  ComPtr<IEnumMediaTypes> types;
};

}  // namespace streampull
