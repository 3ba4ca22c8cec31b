// The reader filter base: its one pin, found by index, by name and through EnumPins.
#include "asyncreader/async_reader_filter.h"

#include <strmif.h>

#include <vector>

#include "foundation/com_ptr.h"
#include "gtest/gtest.h"
#include "support/pattern_byte_source.h"
#include "test_reader_filter.h"

namespace streampull {

namespace {

// Each test gets a filter over a 100-byte PatternByteSource with alignment 1, kept alive by
// `holder`; the destructor then checks that only that one reference remains, so every reference a
// test takes must be given back.
class ReaderFilterPins : public ::testing::Test {
 protected:
  ReaderFilterPins() : source(100, 1) { filter = TestReaderFilter::Create(&source, &holder); }
  ~ReaderFilterPins() override {
    EXPECT_EQ(1, filter->ReferenceCount()) << "a reference on the filter was kept";
  }

  IBaseFilter* Base() { return static_cast<IBaseFilter*>(filter); }

  PatternByteSource source;
  ComPtr<IUnknown> holder;
  TestReaderFilter* filter = nullptr;
};

TEST_F(ReaderFilterPins, OnePinAtIndexZeroOnly) {
  EXPECT_EQ(1, filter->CountPins());
  struct {
    LONG index;
    // True means PinAt must return the filter's output pin; false means it must return null.
    bool isOutput;
  } const rows[] = {{0, true}, {1, false}, {-1, false}, {2, false}, {0x7FFFFFFF, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.index);
    EXPECT_EQ(row.isOutput ? static_cast<PinBase*>(filter->Pin()) : nullptr,
              filter->PinAt(row.index));
  }
  EXPECT_EQ(1, filter->ReferenceCount()) << "PinAt adds no reference";
}

TEST_F(ReaderFilterPins, EnumPinsAndFindPinYieldTheOutputPin) {
  ComPtr<IEnumPins> pins;
  ASSERT_EQ(S_OK, Base()->EnumPins(pins.Receive()));
  IPin* got[3] = {nullptr, nullptr, nullptr};
  ULONG fetched = 0;
  // Asking for three pins when there is only one gives S_FALSE with `fetched` at 1, and the unused
  // slots stay null.
  EXPECT_EQ(S_FALSE, pins->Next(3, got, &fetched));
  ASSERT_EQ(1u, fetched);
  EXPECT_EQ(filter->OutputIPin(), got[0]);
  EXPECT_EQ(nullptr, got[1]);
  // EnumPins and FindPin each hand out a counted pin, released here so the destructor's count
  // check holds.
  got[0]->Release();

  IPin* found = nullptr;
  ASSERT_EQ(S_OK, Base()->FindPin(OLESTR("Output"), &found));
  EXPECT_EQ(filter->OutputIPin(), found);
  found->Release();
}

}  // namespace

}  // namespace streampull
