// The platform's filter mappers: the entries they keep in the registry.
#include <objbase.h>
#include <strmif.h>

#include "registry_test_util.h"

namespace {

// Both mappers answer with this code when the filter entry, instance or pin they are asked about
// is absent from the registry.
const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
// Its text form, as the tests expect it in key names, is {A1B2C3D4-0001-0002-1020-304050607080}:
// the first two bytes of the byte array, 0x10 and 0x20, make the fourth group "1020".
const CLSID kFilter = {
    0xa1b2c3d4, 0x0001, 0x0002, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80}};
// Written as {C0FFEE00-1234-5678-0102-030405060708} when it names the category key.
const CLSID kCategory = {0xc0ffee00, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
// Both mappers put kFilter's entry at this key under HKEY_CLASSES_ROOT when it is registered with
// no category and no instance name.
const char kEntry[] =
    "CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\"
    "{A1B2C3D4-0001-0002-1020-304050607080}";

#if UINTPTR_MAX == 0xFFFFFFFFu
// The published 32-bit layouts.
static_assert(sizeof(REGPINTYPES) == 8, "REGPINTYPES layout");
// Nine 4-byte fields: the name, four BOOLs, the connected filter's CLSID pointer, the connected
// pin's name, the type count and the type pointer, as in the initialisers below.
static_assert(sizeof(REGFILTERPINS) == 36, "REGFILTERPINS layout");
// Seven 4-byte fields: flags, instance count, type count and pointer, medium count and pointer,
// and the pin category pointer.
static_assert(sizeof(REGFILTERPINS2) == 28, "REGFILTERPINS2 layout");
// Version and merit, then a count and a pointer shared by the version-1 and version-2 pin arrays.
static_assert(sizeof(REGFILTER2) == 16, "REGFILTER2 layout");
#endif

// For example, Path("\\Pins\\0") names the key of the entry's first version-2 pin.
std::string Path(const std::string& tail) { return std::string(kEntry) + tail; }

// Each test gets one instance of each mapper; TearDown requires that the test has balanced every
// AddRef, because each Release must bring the count to zero.
class FilterMappers : public FreshRegistry {
 protected:
  void SetUp() override {
    FreshRegistry::SetUp();
    // If this assertion fails, gtest skips the test body but still runs TearDown, which is why
    // TearDown checks each pointer for null.
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IFilterMapper2, reinterpret_cast<void**>(&mapper2_)));
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IFilterMapper, reinterpret_cast<void**>(&mapper_)));
  }
  void TearDown() override {
    if (mapper2_) {
      EXPECT_EQ(0u, mapper2_->Release());
    }
    if (mapper_) {
      EXPECT_EQ(0u, mapper_->Release());
    }
    FreshRegistry::TearDown();
  }

  // Both fields start null so that TearDown releases only the mappers that SetUp managed to
  // create.
  IFilterMapper2* mapper2_ = nullptr;
  IFilterMapper* mapper_ = nullptr;
};

TEST_F(FilterMappers, Version2RecordsNamePinsByIndex) {
  const REGPINTYPES types[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_NULL}};
  // Pin 0 is an output pin allowing many instances, with one type; pin 1 is a renderer allowing
  // zero instances, with no types.
  const REGFILTERPINS2 pins[] = {
      {REG_PINFLAG_B_OUTPUT | REG_PINFLAG_B_MANY, 1, 1, types, 0, nullptr, nullptr},
      {REG_PINFLAG_B_RENDERER | REG_PINFLAG_B_ZERO, 1, 0, nullptr, 0, nullptr, nullptr},
  };
  REGFILTER2 record = {};
  record.dwVersion = 2;
  record.dwMerit = MERIT_NORMAL;
  record.cPins2 = 2;
  record.rgPins2 = pins;
  ASSERT_EQ(S_OK,
            mapper2_->RegisterFilter(kFilter, OLESTR("Two"), nullptr, nullptr, nullptr, &record));
  EXPECT_EQ(0x00600000u, DwordValue(HKEY_CLASSES_ROOT, kEntry, "Merit"));
  EXPECT_EQ("{A1B2C3D4-0001-0002-1020-304050607080}",
            TextValue(HKEY_CLASSES_ROOT, kEntry, "CLSID"));
  struct Flag {
    const char* pin;
    const char* name;
    DWORD expected;
  };
  // Each flag is stored as its own DWORD under the pin's index key, and an unset flag is written
  // as 0 rather than left out; the renderer flag is stored under the name "Rendered".
  const Flag flags[] = {{"\\Pins\\0", "Output", 1},   {"\\Pins\\0", "Many", 1},
                        {"\\Pins\\0", "Rendered", 0}, {"\\Pins\\1", "Rendered", 1},
                        {"\\Pins\\1", "Zero", 1},     {"\\Pins\\1", "Output", 0}};
  for (const Flag& flag : flags) {
    EXPECT_EQ(flag.expected, DwordValue(HKEY_CLASSES_ROOT, Path(flag.pin).c_str(), flag.name))
        << flag.pin << " " << flag.name;
  }
  // Type keys are named by a four-digit index, so the first is "0000", and MajorType holds the
  // text form of MEDIATYPE_Video from types[0].
  EXPECT_EQ("{73646976-0000-0010-8000-00AA00389B71}",
            TextValue(HKEY_CLASSES_ROOT, Path("\\Pins\\0\\Types\\0000").c_str(), "MajorType"));
}

TEST_F(FilterMappers, RegisterFilterReplacesTheWholeEntry) {
  // A version-1 pin: named "Old", an output pin, with no types.
  const REGFILTERPINS pins[] = {
      {const_cast<LPWSTR>(OLESTR("Old")), FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 0, nullptr}};
  REGFILTER2 record = {};
  record.dwVersion = 1;
  record.dwMerit = 1;
  record.cPins = 1;
  record.rgPins = pins;
  ASSERT_EQ(S_OK,
            mapper2_->RegisterFilter(kFilter, OLESTR("First"), nullptr, nullptr, nullptr, &record));
  // The second registration has no pins, so the "Pins" key from the first registration must be
  // removed, not merged.
  record.cPins = 0;
  record.dwMerit = 2;
  ASSERT_EQ(S_OK, mapper2_->RegisterFilter(kFilter, OLESTR("Second"), nullptr, nullptr, nullptr,
                                           &record));
  EXPECT_EQ("Second", TextValue(HKEY_CLASSES_ROOT, kEntry, "FriendlyName"));
  EXPECT_EQ(2u, DwordValue(HKEY_CLASSES_ROOT, kEntry, "Merit"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, Path("\\Pins").c_str()));
}

TEST_F(FilterMappers, RefusedRegistrationsWriteNothing) {
  // Version-1 pin names become key names under "Pins", so a backslash would split the name into a
  // nested key.
  const REGFILTERPINS slash[] = {{const_cast<LPWSTR>(OLESTR("In\\Out")), FALSE, TRUE, FALSE, FALSE,
                                  nullptr, nullptr, 0, nullptr}};
  // These names differ only in case, and key names match case-insensitively, so both pins would
  // land on one key.
  const REGFILTERPINS twins[] = {
      {const_cast<LPWSTR>(OLESTR("Pin")), FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 0, nullptr},
      {const_cast<LPWSTR>(OLESTR("PIN")), FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 0, nullptr}};
  // The pin claims two media types but gives no array of them.
  const REGFILTERPINS noTypes[] = {
      {const_cast<LPWSTR>(OLESTR("Pin")), FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 2, nullptr}};
  // Passing a non-null place for a moniker asks the mapper to return one.
  IMoniker* moniker = nullptr;
  struct Case {
    const char* what;
    DWORD version;
    ULONG pinCount;
    const REGFILTERPINS* pins;
    IMoniker** moniker;
    HRESULT expected;
  };
  const Case cases[] = {
      {"unknown version", 3, 0, nullptr, nullptr, E_INVALIDARG},
      {"pin name with a backslash", 1, 1, slash, nullptr, E_INVALIDARG},
      {"two pins of one name", 1, 2, twins, nullptr, E_INVALIDARG},
      {"types missing", 1, 1, noTypes, nullptr, E_POINTER},
      {"pins missing", 1, 1, nullptr, nullptr, E_POINTER},
      {"moniker asked for", 1, 0, nullptr, &moniker, E_NOTIMPL},
  };
  // Every refused case below must leave this count unchanged, which proves nothing was written
  // before the check that failed.
  ULONG writes = PlatformRegistryWriteCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    REGFILTER2 record = {};
    record.dwVersion = c.version;
    record.cPins = c.pinCount;
    record.rgPins = c.pins;
    EXPECT_EQ(c.expected, mapper2_->RegisterFilter(kFilter, OLESTR("Bad"), c.moniker, nullptr,
                                                   nullptr, &record));
  }
  EXPECT_EQ(E_POINTER,
            mapper2_->RegisterFilter(kFilter, OLESTR("Bad"), nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(writes, PlatformRegistryWriteCount());
  // Nothing under CLSID exists, so no partial entry or parent key was created.
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "CLSID"));

  // A failed registry write reports the registry's code and leaves no entry.
  REGFILTER2 record = {};
  record.dwVersion = 1;
  // E_ACCESSDENIED equals HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), that is 0x80070005, so the
  // registry's code passes through in HRESULT form.
  PlatformRegistryFailWrite(1, ERROR_ACCESS_DENIED);
  EXPECT_EQ(E_ACCESSDENIED, mapper2_->RegisterFilter(kFilter, OLESTR("Denied"), nullptr, nullptr,
                                                     nullptr, &record));
  // Keys that were already written for this entry must not stay behind after the failure.
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kEntry));
}

TEST_F(FilterMappers, CategoriesAndInstanceNamesPlaceTheEntry) {
  ASSERT_EQ(S_OK, mapper2_->CreateCategory(kCategory, MERIT_PREFERRED, OLESTR("Sources")));
  const char categoryKey[] = "CLSID\\{C0FFEE00-1234-5678-0102-030405060708}";
  EXPECT_EQ("Sources", TextValue(HKEY_CLASSES_ROOT, categoryKey, "FriendlyName"));
  // MERIT_PREFERRED is 0x00800000.
  EXPECT_EQ(0x00800000u, DwordValue(HKEY_CLASSES_ROOT, categoryKey, "Merit"));

  REGFILTER2 record = {};
  record.dwVersion = 1;
  ASSERT_EQ(S_OK, mapper2_->RegisterFilter(kFilter, OLESTR("Named"), nullptr, &kCategory,
                                           OLESTR("My Instance"), &record));
  // With an instance name, the entry's key is that name rather than the filter's CLSID text.
  std::string instance = std::string(categoryKey) + "\\Instance\\My Instance";
  EXPECT_EQ("{A1B2C3D4-0001-0002-1020-304050607080}",
            TextValue(HKEY_CLASSES_ROOT, instance.c_str(), "CLSID"));
  // With no category, the mapper looks at kEntry; with the category but no instance name, it looks
  // for the CLSID text under the category. Neither key exists.
  EXPECT_EQ(kNotFound, mapper2_->UnregisterFilter(nullptr, nullptr, kFilter));
  EXPECT_EQ(kNotFound, mapper2_->UnregisterFilter(&kCategory, nullptr, kFilter));
  // The instance name matches regardless of case; once deleted, a second attempt finds nothing.
  EXPECT_EQ(S_OK, mapper2_->UnregisterFilter(&kCategory, OLESTR("my instance"), kFilter));
  EXPECT_EQ(kNotFound, mapper2_->UnregisterFilter(&kCategory, OLESTR("My Instance"), kFilter));
}

TEST_F(FilterMappers, FirstVersionBuildsTheEntryPinByPin) {
  // A pin needs its filter's entry first, and a pin type needs its pin first.
  EXPECT_EQ(kNotFound, mapper_->RegisterPin(kFilter, OLESTR("Output"), FALSE, TRUE, FALSE, FALSE,
                                            CLSID_NULL, OLESTR("Input")));
  ASSERT_EQ(S_OK, mapper_->RegisterFilter(kFilter, OLESTR("Pinned"), MERIT_DO_NOT_USE));
  EXPECT_EQ(kNotFound, mapper_->RegisterPinType(kFilter, OLESTR("Output"), MEDIATYPE_Stream,
                                                MEDIASUBTYPE_NULL));
  ASSERT_EQ(S_OK, mapper_->RegisterPin(kFilter, OLESTR("Output"), FALSE, TRUE, FALSE, FALSE,
                                       CLSID_NULL, OLESTR("Input")));
  // The pin name is matched regardless of case.
  ASSERT_EQ(S_OK, mapper_->RegisterPinType(kFilter, OLESTR("output"), MEDIATYPE_Stream,
                                           MEDIASUBTYPE_NULL));
  ASSERT_EQ(S_OK, mapper_->RegisterPinType(kFilter, OLESTR("Output"), MEDIATYPE_Stream,
                                           MEDIASUBTYPE_Avi));
  // A pair already listed is not added again, so the types stay at "0000" and "0001".
  ASSERT_EQ(S_OK, mapper_->RegisterPinType(kFilter, OLESTR("Output"), MEDIATYPE_Stream,
                                           MEDIASUBTYPE_NULL));  // listed once
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, Path("\\Pins\\Output\\Types\\0001").c_str()));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, Path("\\Pins\\Output\\Types\\0002").c_str()));
  EXPECT_EQ("Input", TextValue(HKEY_CLASSES_ROOT, Path("\\Pins\\Output").c_str(), "ConnectsToPin"));

  // Registering the filter again keeps its pins; registering a pin again drops its types.
  ASSERT_EQ(S_OK, mapper_->RegisterFilter(kFilter, OLESTR("Renamed"), MERIT_NORMAL));
  EXPECT_EQ("Renamed", TextValue(HKEY_CLASSES_ROOT, kEntry, "FriendlyName"));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, Path("\\Pins\\Output\\Types").c_str()));
  // A null connected-pin name is accepted; the pin's Rendered flag is now written as 1.
  ASSERT_EQ(S_OK, mapper_->RegisterPin(kFilter, OLESTR("Output"), TRUE, TRUE, FALSE, FALSE,
                                       CLSID_NULL, nullptr));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, Path("\\Pins\\Output\\Types").c_str()));
  EXPECT_EQ(1u, DwordValue(HKEY_CLASSES_ROOT, Path("\\Pins\\Output").c_str(), "Rendered"));

  EXPECT_EQ(S_OK, mapper_->UnregisterPin(kFilter, OLESTR("Output")));
  EXPECT_EQ(kNotFound, mapper_->UnregisterPin(kFilter, OLESTR("Output")));
  EXPECT_EQ(S_OK, mapper_->UnregisterFilter(kFilter));
  EXPECT_EQ(kNotFound, mapper_->UnregisterFilter(kFilter));
  // After the version-1 removal, the version-2 mapper also finds no entry at the default place.
  EXPECT_EQ(kNotFound, mapper2_->UnregisterFilter(nullptr, nullptr, kFilter));
}

TEST_F(FilterMappers, AreReferenceCountedObjects) {
  // The fixture holds the only reference, so AddRef returns 2.
  EXPECT_EQ(2u, mapper_->AddRef());
  EXPECT_EQ(1u, mapper_->Release());
  IUnknown* unknown = nullptr;
  ASSERT_EQ(S_OK, mapper2_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)));
  // QueryInterface added one reference, so releasing it leaves the fixture's single reference.
  EXPECT_EQ(1u, unknown->Release());
  // The output is preset to non-null so the checks can prove that a failed query clears it.
  void* other = reinterpret_cast<void*>(static_cast<uintptr_t>(1));
  EXPECT_EQ(E_NOINTERFACE, mapper2_->QueryInterface(IID_IFilterMapper, &other));
  EXPECT_EQ(nullptr, other);
  EXPECT_EQ(E_POINTER, mapper_->QueryInterface(IID_IUnknown, nullptr));

  // Preset to non-null so the check can prove the unimplemented call still clears its output.
  IEnumMoniker* monikers = reinterpret_cast<IEnumMoniker*>(static_cast<uintptr_t>(1));
  EXPECT_EQ(E_NOTIMPL,
            mapper2_->EnumMatchingFilters(&monikers, 0, FALSE, 0, FALSE, 0, nullptr, nullptr,
                                          nullptr, FALSE, FALSE, 0, nullptr, nullptr, nullptr));
  EXPECT_EQ(nullptr, monikers);
}

}  // namespace
