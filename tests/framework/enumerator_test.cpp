// Pin and media type enumerators: walking, skipping, cloning, resetting, the reaction to
// a changed set, and the references they hold and hand out.
#include <cstring>
#include <vector>

#include "framework/media_type_enumerator.h"
#include "framework/pin_enumerator.h"
#include "framework_fixture.h"
#include "media_type_enumerator_fixture.h"
#include "support/test_clock.h"
#include "support/test_filter.h"

namespace streampull {

namespace {

// This fixture builds a TestFilter with a chosen number of pins and holds it through `held`, while
// `filter` is a non-owning pointer used for counts and pin changes. After Make the filter count is
// 2: `held` plus the enumerator's own reference.
class PinEnumeratorTest : public FrameworkTest {
 protected:
  // A filter with `count` pins and an enumerator over it.
  void Make(int count) {
    filter = TestFilter::Create(count);
    held = TestFilter::Hold(filter);
    // EnumPins writes a new enumerator through Receive into `pins`.
    ASSERT_EQ(held->EnumPins(pins.Receive()), S_OK);
  }
  void TearDown() override {
    // The enumerator is released first, dropping its filter reference, so the check sees only the
    // 1 held by `held` before that is released too.
    pins.Reset();
    if (filter != nullptr) {
      EXPECT_EQ(filter->ReferenceCount(), 1);
    }
    held.Reset();
    FrameworkTest::TearDown();
  }
  // Asks for `wanted` pins; returns the result and the pins received (references
  // released at once: the filter keeps them alive).
  HRESULT NextPins(ULONG wanted, std::vector<IPin*>* got) {
    // One slot more than asked for is allocated. `fetched` starts at 12345, so a count that was
    // never written exceeds `wanted`, takes nothing, and fails the check below.
    std::vector<IPin*> slots(wanted + 1, nullptr);
    ULONG fetched = 12345;
    HRESULT hr = pins->Next(wanted, slots.data(), &fetched);
    got->assign(slots.begin(), slots.begin() + (fetched <= wanted ? fetched : 0));
    EXPECT_LE(fetched, wanted);
    // The pins can be released at once because the filter keeps them alive. This also leaves the
    // filter count unchanged for later checks.
    for (IPin* pin : *got) pin->Release();
    return hr;
  }
  IPin* PinFace(int index) { return static_cast<IPin*>(&filter->Pin(index)); }

  TestFilter* filter = nullptr;
  ComPtr<IBaseFilter> held;
  ComPtr<IEnumPins> pins;
};

TEST_F(PinEnumeratorTest, WalksThePinsOnceUntilReset) {
  Make(1);
  IPin* pin = nullptr;
  ULONG fetched = 7;
  EXPECT_EQ(pins->Next(1, &pin, &fetched), S_OK);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(pin, PinFace(0));
  // A returned pin counts on the filter's own reference count, so handing one out raises it from 2
  // to 3.
  EXPECT_EQ(filter->ReferenceCount(), 3);  // caller, enumerator, returned pin
  pin->Release();

  std::vector<IPin*> got;
  // The single pin was already returned, so this request gets nothing and S_FALSE.
  EXPECT_EQ(NextPins(1, &got), S_FALSE);
  EXPECT_TRUE(got.empty());

  EXPECT_EQ(pins->Reset(), S_OK);
  // After Reset, asking for five yields the one pin. S_FALSE means fewer than asked.
  EXPECT_EQ(NextPins(5, &got), S_FALSE);
  EXPECT_EQ(got, std::vector<IPin*>{PinFace(0)});
}

TEST_F(PinEnumeratorTest, ArgumentChecks) {
  Make(3);
  IPin* slots[2] = {nullptr, nullptr};
  ULONG fetched = 9;
  EXPECT_EQ(pins->Next(1, nullptr, &fetched), E_POINTER);
  // Asking for more than one pin needs a place for the fetched count.
  EXPECT_EQ(pins->Next(2, slots, nullptr), E_INVALIDARG);
  // Asking for zero gives S_FALSE and writes 0 to `fetched`.
  EXPECT_EQ(pins->Next(0, slots, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  // One pin without a fetched count is allowed.
  EXPECT_EQ(pins->Next(1, slots, nullptr), S_OK);
  EXPECT_EQ(slots[0], PinFace(0));
  slots[0]->Release();
  EXPECT_EQ(pins->Clone(nullptr), E_POINTER);
  EXPECT_EQ(pins->QueryInterface(IID_IEnumPins, nullptr), E_POINTER);
  // A null out-parameter is refused before the ID is looked at.
  EXPECT_EQ(pins->QueryInterface(IID_IEnumMediaTypes, nullptr), E_POINTER);
}

TEST_F(PinEnumeratorTest, FilterWithoutPins) {
  Make(0);
  std::vector<IPin*> got;
  EXPECT_EQ(NextPins(1, &got), S_FALSE);
  EXPECT_TRUE(got.empty());
  // On an empty set Skip(0) succeeds and Skip(1) returns S_FALSE.
  EXPECT_EQ(pins->Skip(0), S_OK);
  EXPECT_EQ(pins->Skip(1), S_FALSE);
}

TEST_F(PinEnumeratorTest, SkipStaysWithinTheSet) {
  Make(3);
  // Skipping past the end leaves the position where it was, as the next call still returns Pin0.
  // Even 0xFFFFFFFF does not wrap around.
  EXPECT_EQ(pins->Skip(4), S_FALSE);  // too far: nothing moves
  EXPECT_EQ(pins->Skip(0xFFFFFFFFu), S_FALSE);
  std::vector<IPin*> got;
  EXPECT_EQ(NextPins(1, &got), S_OK);
  EXPECT_EQ(got, std::vector<IPin*>{PinFace(0)});
  // From position 1 this passes Pin1. The following request for two then finds only Pin2, hence
  // S_FALSE.
  EXPECT_EQ(pins->Skip(1), S_OK);
  EXPECT_EQ(NextPins(2, &got), S_FALSE);
  EXPECT_EQ(got, std::vector<IPin*>{PinFace(2)});
  // A skipped pin is not "handed out": after Reset and Skip it is still reachable.
  EXPECT_EQ(pins->Reset(), S_OK);
  EXPECT_EQ(pins->Skip(2), S_OK);
  EXPECT_EQ(NextPins(1, &got), S_OK);
  EXPECT_EQ(got, std::vector<IPin*>{PinFace(2)});
}

TEST_F(PinEnumeratorTest, CloneContinuesWhereTheOriginalStands) {
  Make(3);
  std::vector<IPin*> got;
  EXPECT_EQ(NextPins(1, &got), S_OK);

  ComPtr<IEnumPins> copy;
  ASSERT_EQ(pins->Clone(copy.Receive()), S_OK);
  // The clone holds its own filter reference: `held`, the original and the clone make 3.
  EXPECT_EQ(filter->ReferenceCount(), 3);
  // The original is moved aside so it stays alive for the second half, while NextPins, which
  // always uses `pins`, now drives the clone.
  ComPtr<IEnumPins> original = std::move(pins);
  pins = copy;
  EXPECT_EQ(NextPins(3, &got), S_FALSE);
  EXPECT_EQ(got, (std::vector<IPin*>{PinFace(1), PinFace(2)}));

  // The pins the original had handed out travel with the clone: after a change of the
  // pin set it still does not return Pin0 again.
  pins = original;
  ASSERT_EQ(pins->Clone(copy.Receive()), S_OK);
  pins = copy;
  // The raised version makes the clone resynchronise on its next call. It still passes over Pin0,
  // which the original had handed out.
  filter->RaisePinVersion();
  EXPECT_EQ(NextPins(3, &got), S_FALSE);
  EXPECT_EQ(got, (std::vector<IPin*>{PinFace(1), PinFace(2)}));
}

TEST_F(PinEnumeratorTest, ChangedPinSetResynchronisesNextOnly) {
  Make(3);
  std::vector<IPin*> got;
  EXPECT_EQ(NextPins(1, &got), S_OK);
  filter->AddPin(OLESTR("Extra"));
  filter->RaisePinVersion();

  IEnumPins* copy = reinterpret_cast<IEnumPins*>(&got);
  // After a pin-set change, Clone writes null over the seeded pointer and refuses, and so does
  // Skip(1). Only Next resynchronises.
  EXPECT_EQ(pins->Clone(&copy), VFW_E_ENUM_OUT_OF_SYNC);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(pins->Skip(1), VFW_E_ENUM_OUT_OF_SYNC);

  // Next starts over with the new set and passes over Pin0, already returned.
  EXPECT_EQ(NextPins(3, &got), S_OK);
  EXPECT_EQ(got, (std::vector<IPin*>{PinFace(1), PinFace(2), PinFace(3)}));
  EXPECT_EQ(NextPins(1, &got), S_FALSE);
  // Skip(0) succeeding shows Next has brought the enumerator back in step.
  EXPECT_EQ(pins->Skip(0), S_OK);  // in step again

  filter->RaisePinVersion();
  // Reset takes on the new set and starts again at Pin0, so Skip(1) is accepted. Next then returns
  // Pin1 to Pin3, three of the four asked for.
  EXPECT_EQ(pins->Reset(), S_OK);
  EXPECT_EQ(pins->Skip(1), S_OK);
  EXPECT_EQ(NextPins(4, &got), S_FALSE);
  EXPECT_EQ(got, (std::vector<IPin*>{PinFace(1), PinFace(2), PinFace(3)}));
}

TEST_F(PinEnumeratorTest, MissingPinStopsWithoutKeepingReferences) {
  Make(3);
  // Hiding the third pin makes Next fail partway. It writes 0, clears the slots and releases what
  // it took for Pin0 and Pin1, leaving the filter count at 2.
  filter->HidePin(2);
  IPin* slots[3] = {nullptr, nullptr, nullptr};
  ULONG fetched = 9;
  EXPECT_EQ(pins->Next(3, slots, &fetched), VFW_E_ENUM_OUT_OF_SYNC);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(slots[0], nullptr);
  EXPECT_EQ(slots[1], nullptr);
  EXPECT_EQ(filter->ReferenceCount(), 2);  // caller and enumerator only

  // The pins given back were never really handed out: once the pin set has changed, the
  // next Next returns them.
  filter->HidePin(-1);
  filter->RaisePinVersion();
  std::vector<IPin*> got;
  EXPECT_EQ(NextPins(3, &got), S_OK);
  EXPECT_EQ(got, (std::vector<IPin*>{PinFace(0), PinFace(1), PinFace(2)}));
}

TEST_F(PinEnumeratorTest, ReferenceCountingAndInterfaces) {
  Make(1);
  EXPECT_EQ(filter->ReferenceCount(), 2);
  EXPECT_EQ(pins->AddRef(), 2u);
  EXPECT_EQ(pins->Release(), 1u);

  void* face = nullptr;
  // QueryInterface for IUnknown answers the enumerator's own pointer with a new reference, which
  // is released at once.
  EXPECT_EQ(pins->QueryInterface(IID_IUnknown, &face), S_OK);
  EXPECT_EQ(face, static_cast<void*>(pins.Get()));
  static_cast<IUnknown*>(face)->Release();
  EXPECT_EQ(pins->QueryInterface(IID_IEnumMediaTypes, &face), E_NOINTERFACE);
  EXPECT_EQ(face, nullptr);

  IEnumPins* raw = pins.Detach();
  // Releasing the last reference destroys the enumerator and its filter reference with it, leaving
  // the 1 held by `held`.
  EXPECT_EQ(raw->Release(), 0u);
  EXPECT_EQ(filter->ReferenceCount(), 1);
}

TEST_F(PinEnumeratorTest, CloneReportsAllocationFailure) {
  Make(1);
  // `copy` starts non-null, so the test sees the failed Clone write null.
  IEnumPins* copy = reinterpret_cast<IEnumPins*>(&held);
  allocation_hooks::FailNth(1);
  EXPECT_EQ(pins->Clone(&copy), E_OUTOFMEMORY);
  EXPECT_EQ(copy, nullptr);
}

// --- Media types ---------------------------------------------------------------------

TEST_F(MediaTypeEnumeratorTest, OneProposedType) {
  pin().Propose(MEDIATYPE_Stream, MEDIASUBTYPE_Avi);
  Open();
  // As with pins, the media type enumerator holds a filter reference beside `held`.
  EXPECT_EQ(filter->ReferenceCount(), 2);

  AM_MEDIA_TYPE* type = nullptr;
  ULONG fetched = 0;
  EXPECT_EQ(types->Next(1, &type, &fetched), S_OK);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(type->majortype, MEDIATYPE_Stream);
  EXPECT_EQ(type->subtype, MEDIASUBTYPE_Avi);
  // The record handed out by Next is freed through DisposeTaskMediaType.
  DisposeTaskMediaType(type);

  std::vector<GUID> majors;
  EXPECT_EQ(NextMajors(1, &majors), S_FALSE);
  EXPECT_TRUE(majors.empty());
  EXPECT_EQ(NextMajors(0, &majors), S_OK);

  EXPECT_EQ(types->Reset(), S_OK);
  EXPECT_EQ(types->Skip(1), S_OK);
  EXPECT_EQ(types->Reset(), S_OK);
  // There is only one type, so skipping two returns S_FALSE.
  EXPECT_EQ(types->Skip(2), S_FALSE);
}

TEST_F(MediaTypeEnumeratorTest, ArgumentChecks) {
  pin().Propose(MEDIATYPE_Stream);
  Open();
  AM_MEDIA_TYPE* slots[2] = {nullptr, nullptr};
  ULONG fetched = 9;
  EXPECT_EQ(types->Next(1, nullptr, &fetched), E_POINTER);
  EXPECT_EQ(types->Next(2, slots, nullptr), E_INVALIDARG);
  EXPECT_EQ(types->Clone(nullptr), E_POINTER);
  EXPECT_EQ(types->QueryInterface(IID_IEnumMediaTypes, nullptr), E_POINTER);
  EXPECT_EQ(types->QueryInterface(IID_IEnumPins, nullptr), E_POINTER);
  EXPECT_EQ(types->Next(1, slots, nullptr), S_OK);
  DisposeTaskMediaType(slots[0]);
}

TEST_F(MediaTypeEnumeratorTest, SkipPastTheEndMovesThePositionAnyway) {
  pin().Propose(MEDIATYPE_Video);
  pin().Propose(MEDIATYPE_Audio);
  Open();
  // Unlike the pin enumerator, skipping past the end returns S_FALSE but still moves to the end,
  // so the next request gets nothing. Two huge skips in a row keep it at the end rather than
  // wrapping.
  EXPECT_EQ(types->Skip(3), S_FALSE);
  std::vector<GUID> majors;
  EXPECT_EQ(NextMajors(1, &majors), S_FALSE);
  EXPECT_TRUE(majors.empty());
  EXPECT_EQ(types->Skip(0xFFFFFFFFu), S_FALSE);  // no wrap to the start
  EXPECT_EQ(types->Skip(0xFFFFFFFFu), S_FALSE);
  EXPECT_EQ(NextMajors(1, &majors), S_FALSE);
  // Reset brings the position back to the start.
  EXPECT_EQ(types->Reset(), S_OK);
  EXPECT_EQ(types->Skip(1), S_OK);
  EXPECT_EQ(NextMajors(2, &majors), S_FALSE);
  EXPECT_EQ(majors, std::vector<GUID>{MEDIATYPE_Audio});
}

TEST_F(MediaTypeEnumeratorTest, CloneCopiesThePosition) {
  pin().Propose(MEDIATYPE_Video);
  pin().Propose(MEDIATYPE_Audio);
  Open();
  std::vector<GUID> majors;
  EXPECT_EQ(NextMajors(1, &majors), S_OK);
  ComPtr<IEnumMediaTypes> copy;
  // The clone starts after Video, like the original, and holds its own filter reference, making 3.
  ASSERT_EQ(types->Clone(copy.Receive()), S_OK);
  EXPECT_EQ(filter->ReferenceCount(), 3);
  EXPECT_EQ(NextMajors(1, &majors, copy.Get()), S_OK);
  EXPECT_EQ(majors, std::vector<GUID>{MEDIATYPE_Audio});
  // Each enumerator advances on its own position, so both return Audio.
  EXPECT_EQ(NextMajors(1, &majors), S_OK);  // the original moves on its own
  EXPECT_EQ(majors, std::vector<GUID>{MEDIATYPE_Audio});

  IEnumMediaTypes* failed = copy.Get();
  // `failed` is only a raw copy of `copy`'s pointer, so the failed Clone can write null into it
  // while `copy` keeps its reference.
  allocation_hooks::FailNth(1);
  EXPECT_EQ(types->Clone(&failed), E_OUTOFMEMORY);
  EXPECT_EQ(failed, nullptr);
}

TEST_F(MediaTypeEnumeratorTest, ChangedTypeSetStopsUntilReset) {
  pin().Propose(MEDIATYPE_Video);
  Open();
  pin().Propose(MEDIATYPE_Audio);
  pin().RaiseTypeVersion();

  AM_MEDIA_TYPE* slot = nullptr;
  ULONG fetched = 77;
  // Once the type set has changed, Next, Skip(1) and Clone refuse until Reset, whereas the pin
  // enumerator resynchronises inside Next.
  EXPECT_EQ(types->Next(1, &slot, &fetched), VFW_E_ENUM_OUT_OF_SYNC);
  EXPECT_EQ(fetched, 77u);  // not even the count is written
  EXPECT_EQ(types->Skip(1), VFW_E_ENUM_OUT_OF_SYNC);
  // A zero skip still succeeds while out of sync.
  EXPECT_EQ(types->Skip(0), S_OK);
  IEnumMediaTypes* copy = types.Get();
  EXPECT_EQ(types->Clone(&copy), VFW_E_ENUM_OUT_OF_SYNC);
  EXPECT_EQ(copy, nullptr);

  EXPECT_EQ(types->Reset(), S_OK);
  std::vector<GUID> majors;
  // After Reset the enumerator walks the new set, Video and then Audio.
  EXPECT_EQ(NextMajors(2, &majors), S_OK);
  EXPECT_EQ(majors, (std::vector<GUID>{MEDIATYPE_Video, MEDIATYPE_Audio}));
}

TEST_F(MediaTypeEnumeratorTest, ReturnedTypeOutlivesEnumeratorAndFilter) {
  TestClock unknown;
  MediaTypeValue offered = MakeType(MEDIATYPE_Video, GUID_NULL, FORMAT_VideoInfo);
  offered->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(3));
  offered->cbFormat = 3;
  std::memcpy(offered->pbFormat, "abc", 3);
  offered->pUnk = &unknown;
  unknown.AddRef();
  pin().proposed.push_back(offered);
  EXPECT_EQ(unknown.RefCount(), 3);  // test, `offered`, the pin's copy

  Open();
  AM_MEDIA_TYPE* type = nullptr;
  ASSERT_EQ(types->Next(1, &type, nullptr), S_OK);
  // The record returned by Next takes its own reference on pUnk, so the count goes from 3 to 4.
  EXPECT_EQ(unknown.RefCount(), 4);
  // Releasing the enumerator and the filter drops the pin's copy, leaving 3. The record keeps its
  // own format bytes and its own pUnk reference.
  types.Reset();
  held.Reset();  // the filter and its pin are gone
  filter = nullptr;

  EXPECT_EQ(unknown.RefCount(), 3);
  ASSERT_EQ(type->cbFormat, 3u);
  EXPECT_EQ(std::memcmp(type->pbFormat, "abc", 3), 0);
  EXPECT_EQ(type->pUnk, static_cast<IUnknown*>(&unknown));
  // DisposeTaskMediaType releases the record's reference (2), and ReleaseMediaTypeContents
  // releases `offered`'s (1), leaving only the test's.
  DisposeTaskMediaType(type);
  EXPECT_EQ(unknown.RefCount(), 2);
  ReleaseMediaTypeContents(offered.Get());
  EXPECT_EQ(unknown.RefCount(), 1);

  // The fixture's checks need a filter.
  filter = TestFilter::Create(0);
  held = TestFilter::Hold(filter);
}

TEST_F(MediaTypeEnumeratorTest, ReferenceCountingAndInterfaces) {
  Open();
  // Nothing was proposed, yet the enumerator still holds a filter reference.
  EXPECT_EQ(filter->ReferenceCount(), 2);
  EXPECT_EQ(types->AddRef(), 2u);
  EXPECT_EQ(types->Release(), 1u);
  void* face = nullptr;
  EXPECT_EQ(types->QueryInterface(IID_IUnknown, &face), S_OK);
  EXPECT_EQ(face, static_cast<void*>(types.Get()));
  static_cast<IUnknown*>(face)->Release();
  EXPECT_EQ(types->QueryInterface(IID_IEnumPins, &face), E_NOINTERFACE);
  EXPECT_EQ(face, nullptr);
  IEnumMediaTypes* raw = types.Detach();
  // The last release destroys the enumerator, and the filter count falls back to the 1 held by
  // `held`.
  EXPECT_EQ(raw->Release(), 0u);
  EXPECT_EQ(filter->ReferenceCount(), 1);
}

}  // namespace

}  // namespace streampull
