// The filter base's IAMovieSetup against the stand-in's registry and filter mapper: what
// it writes (counted by the stand-in) and how it reports refused writes and a missing
// mapper (forced by the stand-in).
#include <gtest/gtest.h>
#include <platform_test_controls.h>
#include <registry_test_controls.h>

#include "framework/filter_base.h"
#include "framework_fixture.h"
#include "registration/filter_setup_info.h"
#include "support/test_filter.h"

namespace streampull {

namespace {

class FilterBaseTest : public FrameworkTest {};

TEST_F(FilterBaseTest, SetupWithoutRecordTouchesNothing) {
  ComPtr<IBaseFilter> held = TestFilter::Hold(TestFilter::Create(0));
  ComPtr<IAMovieSetup> setup;
  ASSERT_EQ(held->QueryInterface(IID_IAMovieSetup, reinterpret_cast<void**>(setup.Receive())),
            S_OK);
  PlatformResetFaults();
  EXPECT_EQ(setup->Register(), S_FALSE);
  EXPECT_EQ(setup->Unregister(), S_FALSE);
  EXPECT_EQ(PlatformTotalCallCount(), 0);
}

// A registration record for the test filter: one output pin with one media type.
WCHAR kOutputName[] = OLESTR("Output");
const REGPINTYPES kStreamType = {&MEDIATYPE_Stream, &MEDIASUBTYPE_NULL};
const REGFILTERPINS kOutputPin = {kOutputName, FALSE,   TRUE, FALSE,       FALSE,
                                  &CLSID_NULL, nullptr, 1,    &kStreamType};
const FilterSetupInfo kSetupRecord = {&CLSID_TestFilter, OLESTR("Test Filter"), 0x00200000, 1,
                                      &kOutputPin};

// Whether the filter mapper holds an entry for the test filter. Asking removes the entry.
bool TakeMapperEntry() {
  IFilterMapper* mapper = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                             reinterpret_cast<void**>(&mapper)),
            S_OK);
  if (mapper == nullptr) return false;
  HRESULT hr = mapper->UnregisterFilter(CLSID_TestFilter);
  mapper->Release();
  EXPECT_TRUE(hr == S_OK || hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) << std::hex << hr;
  return hr == S_OK;
}

class FilterSetupTest : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    ASSERT_EQ(PlatformRegistryUseFile(nullptr), ERROR_SUCCESS);  // a fresh, empty registry
    filter = TestFilter::Create(1);
    held = TestFilter::Hold(filter);
    filter->UseSetupRecord(&kSetupRecord);
    ASSERT_EQ(held->QueryInterface(IID_IAMovieSetup, reinterpret_cast<void**>(setup.Receive())),
              S_OK);
  }
  void TearDown() override {
    PlatformComDisableBuiltinClass(CLSID_FilterMapper, FALSE);
    PlatformRegistryFailWrite(0, 0);
    setup.Reset();
    held.Reset();
    PlatformRegistryClear();
    FrameworkTest::TearDown();
  }

  TestFilter* filter = nullptr;
  ComPtr<IBaseFilter> held;
  ComPtr<IAMovieSetup> setup;
};

TEST_F(FilterSetupTest, RegisterWritesAndUnregisterRemovesTheMapperEntry) {
  const ULONG writesBefore = PlatformRegistryWriteCount();
  EXPECT_EQ(setup->Register(), S_OK);
  // UnregisterFilter, RegisterFilter, RegisterPin, RegisterPinType.
  EXPECT_EQ(PlatformRegistryWriteCount() - writesBefore, 4u);
  EXPECT_EQ(setup->Register(), S_OK);  // replaces the entry
  EXPECT_EQ(setup->Unregister(), S_OK);
  EXPECT_FALSE(TakeMapperEntry());
  // Removing an entry that does not exist counts as success.
  EXPECT_EQ(setup->Unregister(), S_OK);

  EXPECT_EQ(setup->Register(), S_OK);
  EXPECT_TRUE(TakeMapperEntry());
}

TEST_F(FilterSetupTest, MapperFailuresAreReported) {
  PlatformRegistryFailWrite(2, ERROR_ACCESS_DENIED);  // RegisterFilter
  EXPECT_EQ(setup->Register(), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(TakeMapperEntry());

  ASSERT_EQ(setup->Register(), S_OK);
  PlatformRegistryFailWrite(1, ERROR_ACCESS_DENIED);
  EXPECT_EQ(setup->Unregister(), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(TakeMapperEntry());

  // Without a filter mapper on the system neither direction can succeed.
  PlatformComDisableBuiltinClass(CLSID_FilterMapper, TRUE);
  EXPECT_EQ(setup->Register(), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(setup->Unregister(), REGDB_E_CLASSNOTREG);
}

}  // namespace

}  // namespace streampull
