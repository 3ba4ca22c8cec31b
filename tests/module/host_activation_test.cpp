// The module as an application meets it: registered, created by class identifier through
// CoCreateInstance (which loads the module from the registered path), read from through
// its output pin, and unloaded by CoFreeUnusedLibraries(Ex) once nothing holds it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <objbase.h>
#include <registry_test_controls.h>
#include <strmif.h>

#include <vector>

#include "foundation/com_ptr.h"
#include "host_module.h"
#include "stream_pull_load.h"
#include "support/input_pin_double.h"
#include "support/refusing_unknown.h"
#include "support/scripted_stream.h"

namespace streampull {

namespace {

// Whether the dynamic linker has the file loaded, without loading it.
bool IsLoaded(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

class ActivationTest : public RegistryFileTest {
 protected:
  void SetUp() override {
    RegistryFileTest::SetUp();
    registeredPath = ResolvedPath(ModulePath());
    {
      LoadedModule registrar(ModulePath());
      ASSERT_TRUE(registrar.Complete());
      ASSERT_EQ(S_OK, registrar.registerServer());
    }
    ASSERT_FALSE(IsLoaded(registeredPath));
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  }
  void TearDown() override {
    CoUninitialize();
    RegistryFileTest::TearDown();
  }

  std::string registeredPath;
};

TEST_F(ActivationTest, CreatesTheFilterByClassIdAndReadsAStream) {
  const size_t kStreamSize = 300000;
  ScriptedStream stream(kStreamSize);
  {
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_StreamPullFilter, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IBaseFilter, reinterpret_cast<void**>(filter.Receive())));
    EXPECT_EQ(1u, PlatformComLoadedModuleCount());
    EXPECT_TRUE(IsLoaded(registeredPath));

    ComPtr<IStreamPullLoad> load;
    ASSERT_EQ(S_OK, filter->QueryInterface(IID_IStreamPullLoad,
                                           reinterpret_cast<void**>(load.Receive())));
    ASSERT_EQ(S_OK, load->LoadStream(OLESTR("clip.bin"), &stream, nullptr));

    ComPtr<IPin> output;
    ASSERT_EQ(S_OK, filter->FindPin(OLESTR("Output"), output.Receive()));
    InputPinDouble input(InputPinDouble::Pull);
    ASSERT_EQ(S_OK, output->Connect(&input, nullptr));
    IAsyncReader* reader = input.Reader();
    ASSERT_NE(nullptr, reader);

    LONGLONG total = 0;
    LONGLONG available = 0;
    EXPECT_EQ(S_OK, reader->Length(&total, &available));
    EXPECT_EQ(static_cast<LONGLONG>(kStreamSize), total);

    struct Range {
      LONGLONG position;
      LONG length;
    };
    for (const Range& range : {Range{0, 4096}, Range{123457, 70001}, Range{kStreamSize - 10, 10}}) {
      std::vector<BYTE> buffer(range.length);
      ASSERT_EQ(S_OK, reader->SyncRead(range.position, range.length, buffer.data()));
      for (LONG i = 0; i < range.length; ++i) {
        ASSERT_EQ(ScriptedStream::PatternByte(range.position + i), buffer[i])
            << "at " << range.position + i;
      }
    }

    // COM leaves the module loaded while anything of it is alive.
    FreeIdleServers();
    EXPECT_EQ(1u, PlatformComLoadedModuleCount());
    EXPECT_EQ(S_OK, output->Disconnect());
    EXPECT_EQ(S_OK, input.Disconnect());
  }
  EXPECT_EQ(1, stream.RefCount());  // the destroyed filter gave its reference back

  FreeIdleServers();
  EXPECT_EQ(0u, PlatformComLoadedModuleCount());
  EXPECT_FALSE(IsLoaded(registeredPath));
}

TEST_F(ActivationTest, AggregatedCreationByClassId) {
  RefusingUnknown outer;
  {
    ComPtr<IUnknown> inner;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_StreamPullFilter, &outer, CLSCTX_INPROC_SERVER,
                                     IID_IUnknown, reinterpret_cast<void**>(inner.Receive())));
    ComPtr<IStreamPullLoad> load;
    ASSERT_EQ(S_OK,
              inner->QueryInterface(IID_IStreamPullLoad, reinterpret_cast<void**>(load.Receive())));
    EXPECT_EQ(2, outer.RefCount());  // a reference on the inner filter's interface is the outer's
  }
  EXPECT_EQ(1, outer.RefCount());
  FreeIdleServers();
  EXPECT_EQ(0u, PlatformComLoadedModuleCount());
}

}  // namespace

}  // namespace streampull
