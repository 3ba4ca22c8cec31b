// The pull filter tests' fixture: a filter with its interfaces and output pin, and the
// helpers that load and read it.
#pragma once

#include <strmif.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "foundation/com_ptr.h"
#include "foundation/sample_time.h"
#include "foundation/wide_string.h"
#include "gtest/gtest.h"
#include "pullfilter/stream_pull_filter.h"
#include "support/input_pin_double.h"
#include "support/platform_faults.h"
#include "support/preferred_allocator_double.h"
#include "support/sample_pool.h"
#include "support/scripted_stream.h"
#include "support/watched_thread.h"

namespace streampull {

inline std::vector<BYTE> RandomBytes(size_t size, unsigned rngState) {
  std::mt19937 generator(rngState);
  std::vector<BYTE> bytes(size);
  for (BYTE& b : bytes) b = static_cast<BYTE>(generator() & 0xFF);
  return bytes;
}

// A new filter, held by one reference, with its loading interface, filter interface,
// output pin and the pin's reader at hand (each of those holds a reference too, until
// Drop()).
struct PullFilter {
  PullFilter() {
    HRESULT status = S_OK;
    InnerUnknown* inner = CreateStreamPullFilter(nullptr, &status);
    EXPECT_NE(nullptr, inner);
    object = static_cast<StreamPullFilter*>(inner);
    holder = ComPtr<IUnknown>(object->InnerAsUnknown());
    EXPECT_EQ(S_OK, holder->QueryInterface(IID_IStreamPullLoad,
                                           reinterpret_cast<void**>(load.Receive())));
    EXPECT_EQ(S_OK,
              holder->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter.Receive())));
    EXPECT_EQ(S_OK, filter->FindPin(OLESTR("Output"), pin.Receive()));
    EXPECT_EQ(S_OK,
              pin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(reader.Receive())));
  }
  // Gives back every reference but the holder's.
  void Drop() {
    reader.Reset();
    pin.Reset();
    filter.Reset();
    load.Reset();
  }
  StreamPullFilter* object = nullptr;
  ComPtr<IUnknown> holder;
  ComPtr<IStreamPullLoad> load;
  ComPtr<IBaseFilter> filter;
  ComPtr<IPin> pin;
  ComPtr<IAsyncReader> reader;
};

inline std::basic_string<WCHAR> TakeName(WCHAR* name) {
  std::basic_string<WCHAR> text;
  if (name != nullptr) {
    for (const WCHAR* p = name; *p != 0; ++p) text.push_back(static_cast<char16_t>(*p));
    CoTaskMemFree(name);
  }
  return text;
}

inline MediaTypeValue ProposedType(IPin* pin) {
  MediaTypeValue result;
  ComPtr<IEnumMediaTypes> types;
  EXPECT_EQ(S_OK, pin->EnumMediaTypes(types.Receive()));
  AM_MEDIA_TYPE* fetched = nullptr;
  ULONG count = 0;
  EXPECT_EQ(S_OK, types->Next(1, &fetched, &count));
  if (fetched != nullptr) {
    result = *fetched;
    DisposeTaskMediaType(fetched);
  }
  return result;
}

inline HRESULT Accepts(IPin* pin, const GUID& major, const GUID& subtype) {
  MediaTypeValue offered;
  offered.PutMajorType(major);
  offered.PutSubtype(subtype);
  return pin->QueryAccept(offered.Get());
}

// An AVI stream type whose format block is the caller's `format` (not a copy).
inline AM_MEDIA_TYPE AviStreamType(BYTE (&format)[4]) {
  AM_MEDIA_TYPE type = {};
  type.majortype = MEDIATYPE_Stream;
  type.subtype = MEDIASUBTYPE_Avi;
  type.formattype = FORMAT_None;
  type.lSampleSize = 0;
  type.cbFormat = sizeof(format);
  type.pbFormat = format;
  return type;
}

}  // namespace streampull
