// The pull filter when task memory runs out while loading or naming a stream (the
// stand-in's forced failures).
#include <gtest/gtest.h>
#include <platform_test_controls.h>

#include "pull_filter_fixture.h"

namespace streampull {

namespace {

// When task memory for a format block (or a name) runs out: LoadStream fails and keeps
// the stream, name and type it had; GetLoadedName fails and hands out no name, rather
// than reporting a type that silently lost its format block.
TEST(StreamPullFilterLoading, FormatBlockThatCannotBeCopied) {
  ScriptedStream first(10);
  ScriptedStream second(20);
  {
    PullFilter f;
    BYTE format[4] = {1, 2, 3, 4};
    AM_MEDIA_TYPE avi = AviStreamType(format);
    ASSERT_EQ(S_OK, f.load->LoadStream(OLESTR("one"), &first, &avi));

    PlatformResetFaults();
    PlatformFailNthCall(kFaultTaskMemory, 1);
    EXPECT_EQ(E_OUTOFMEMORY, f.load->LoadStream(OLESTR("two"), &second, &avi));
    EXPECT_EQ(1, PlatformCallCount(kFaultTaskMemory));
    EXPECT_EQ(1, second.RefCount()) << "the refused stream is not kept";
    EXPECT_EQ(2, first.RefCount());
    LONGLONG total = 0;
    EXPECT_EQ(S_OK, f.reader->Length(&total, nullptr));
    EXPECT_EQ(10, total);

    for (LONG failing : {1, 2}) {  // the name's copy, then the format block's
      SCOPED_TRACE(failing);
      PlatformResetFaults();
      PlatformFailNthCall(kFaultTaskMemory, failing);
      WCHAR* name = reinterpret_cast<WCHAR*>(&f);  // must be overwritten
      AM_MEDIA_TYPE type = {};
      EXPECT_EQ(E_OUTOFMEMORY, f.load->GetLoadedName(&name, &type));
      EXPECT_EQ(nullptr, name);
      ReleaseMediaTypeContents(&type);
    }
    PlatformResetFaults();

    WCHAR* name = nullptr;
    AM_MEDIA_TYPE type = {};
    ASSERT_EQ(S_OK, f.load->GetLoadedName(&name, &type));
    EXPECT_EQ(OLESTR("one"), TakeName(name));
    EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_Avi, type.subtype));
    ASSERT_EQ(4u, type.cbFormat);
    EXPECT_EQ(4, type.pbFormat[3]);
    ReleaseMediaTypeContents(&type);
  }
  EXPECT_EQ(1, first.RefCount());
  EXPECT_EQ(1, second.RefCount());
}

}  // namespace

}  // namespace streampull
