// The media type tests' fixture: a type with a format block and a counted pUnk, every
// reference on which must be given back by the end of the test.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/media_type_value.h"
#include "support/fault_free_test.h"
#include "support/scripted_stream.h"

namespace streampull {

const GUID kFormatA = FORMAT_VideoInfo;
const GUID kFormatB = FORMAT_WaveFormatEx;

// A type with a 4-byte format block (in task memory) and a counted pUnk.
inline MediaTypeValue TypeWithBlock(IUnknown* unknown, BYTE first = 1) {
  MediaTypeValue type;
  type.PutMajorType(MEDIATYPE_Video);
  type.PutSubtype(MEDIASUBTYPE_Avi);
  type->formattype = kFormatA;
  type->cbFormat = 4;
  type->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(4));
  const BYTE bytes[4] = {first, 2, 3, 4};
  std::memcpy(type->pbFormat, bytes, 4);
  if (unknown) {
    unknown->AddRef();
    type->pUnk = unknown;
  }
  return type;
}

class MediaTypeTest : public FaultFreeTest {
 protected:
  void TearDown() override {
    FaultFreeTest::TearDown();
    EXPECT_EQ(unknown.RefCount(), 1) << "every reference on pUnk was given back";
  }
  ScriptedStream unknown{0};  // serves as a reference-counting pUnk
};

}  // namespace streampull
