// The loader glue: the dynamic linker runs DllMain as the Windows loader would, with the
// module's handle at load and at unload, and that handle names the module's file.
#include <gtest/gtest.h>
#include <objbase.h>

#include <string>
#include <vector>

#include "host_module.h"

namespace streampull {

namespace {

struct ModuleCall {
  DWORD reason;
  HMODULE handle;
};
std::vector<ModuleCall> moduleCalls;

const DWORD kExportCalled = 100;

TEST(LoaderGlue, RunsDllMainAtLoadAndAtUnload) {
  moduleCalls.clear();
  HMODULE module = LoadLibraryA(GLUE_PROBE_MODULE);
  ASSERT_NE(nullptr, module);
  ASSERT_EQ(1u, moduleCalls.size());
  EXPECT_EQ(static_cast<DWORD>(DLL_PROCESS_ATTACH), moduleCalls[0].reason);
  const HMODULE handle = moduleCalls[0].handle;
  ASSERT_NE(nullptr, handle);

  char path[4096];
  const DWORD length = GetModuleFileNameA(handle, path, sizeof path);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(ResolvedPath(GLUE_PROBE_MODULE), std::string(path, length));

  auto probeExport = reinterpret_cast<void (*)()>(GetProcAddress(module, "ProbeExport"));
  ASSERT_NE(nullptr, probeExport);
  probeExport();

  ASSERT_TRUE(FreeLibrary(module));
  ASSERT_EQ(3u, moduleCalls.size());
  EXPECT_EQ(kExportCalled, moduleCalls[1].reason);
  EXPECT_EQ(static_cast<DWORD>(DLL_PROCESS_DETACH), moduleCalls[2].reason);
  EXPECT_EQ(handle, moduleCalls[2].handle);
}

}  // namespace

extern "C" void RecordModuleCall(DWORD reason, HMODULE handle) {
  moduleCalls.push_back({reason, handle});
}

}  // namespace streampull
