// The media sample tests' fixture: a committed one-sample allocator and its sample.
#pragma once

#include <gtest/gtest.h>
#include <strmif.h>
#include <vfwmsgs.h>

#include <cstring>
#include <functional>
#include <vector>

#include "buffer_test_util.h"
#include "foundation/media_type_value.h"
#include "support/fault_free_test.h"

namespace streampull {

// Buffer size passed to Props in SetUp together with a count of 1, so the allocator commits a
// single buffer of this many bytes.
constexpr LONG kSize = 1000;
constexpr DWORD kMediaTimesSet = 0x20;

class SampleTest : public FaultFreeTest {
 protected:
  void SetUp() override {
    FaultFreeTest::SetUp();
    // The allocator comes back committed, so Take can draw the one sample at once; a failed ASSERT
    // here ends SetUp and the test body does not run.
    allocator = MakeCommitted(Props(1, kSize));
    ASSERT_TRUE(allocator);
    sample = Take();
    ASSERT_TRUE(sample);
  }
  void TearDown() override {
    // The sample is released before Decommit and before the allocator is dropped, so its buffer
    // has gone back to the allocator first.
    sample.Reset();
    // Guarded because a failed SetUp can leave the allocator empty.
    if (allocator) allocator->Decommit();
    allocator.Reset();
    FaultFreeTest::TearDown();
  }

  ComPtr<IMediaSample2> Take() {
    ComPtr<IMediaSample> plain;
    // With AM_GBF_NOWAIT, GetBuffer returns at once instead of blocking when no buffer is free, so
    // a second Take while the only sample is held fails rather than hanging.
    EXPECT_EQ(S_OK, allocator->GetBuffer(plain.Receive(), nullptr, nullptr, AM_GBF_NOWAIT));
    ComPtr<IMediaSample2> two;
    // If GetBuffer failed, plain is empty and Take returns an empty IMediaSample2.
    if (plain) {
      EXPECT_EQ(S_OK,
                plain->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(two.Receive())));
    }
    return two;
  }

  // A media type with a format block and a counted pUnk.
  MediaTypeValue TypeWithFormat(RefusingUnknown* unknown) {
    MediaTypeValue type;
    type.PutMajorType(IID_IMediaSample);  // any distinctive GUID
    // Any GUID works as the format type here, as long as it is distinct.
    type->formattype = IID_IMemAllocator;
    type->cbFormat = 3;
    type->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(3));
    std::memcpy(type->pbFormat, "abc", 3);
    type->pUnk = unknown;
    // The value now holds one reference of its own on unknown, so the caller's count on it rises
    // by one.
    unknown->AddRef();
    return type;
  }

  ComPtr<IMemAllocatorCallbackTemp> allocator;
  ComPtr<IMediaSample2> sample;
};

}  // namespace streampull
