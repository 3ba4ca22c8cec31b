// A machine-wide and a per-user registration on two threads of one process. The mapping
// of HKEY_CLASSES_ROOT that steers the filter mapper is process-wide; one registration is
// held inside its mapper call, where that mapping is made for it, while the other runs.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <objbase.h>
#include <registry_test_controls.h>
#include <strmif.h>
#include <uuids.h>

#include <string>
#include <thread>

#include "hive_registration.h"
#include "module/module_entry.h"
#include "support/gated_filter_mapper2.h"
#include "support/watched_thread.h"

namespace streampull {

namespace {

// Where the registrations of this program stop.
MapperGate gate;

}  // namespace

// Stands in front of the platform's CoCreateInstance in this program: the second-version
// filter mapper comes wrapped in a GatedFilterMapper2; everything else is the platform's.
extern "C" HRESULT WINAPI CoCreateInstance(REFCLSID classId, LPUNKNOWN outer, DWORD context,
                                           REFIID iid, LPVOID* object) {
  using RealCreate = HRESULT(WINAPI*)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID*);
  static const RealCreate real = reinterpret_cast<RealCreate>(dlsym(RTLD_NEXT, "CoCreateInstance"));
  const HRESULT status = real(classId, outer, context, iid, object);
  if (FAILED(status) || !IsEqualGUID(classId, CLSID_FilterMapper2) ||
      !IsEqualGUID(iid, IID_IFilterMapper2)) {
    return status;
  }
  auto* gated = new GatedFilterMapper2(static_cast<IFilterMapper2*>(*object), &gate);
  *object = static_cast<IFilterMapper2*>(gated);
  return status;
}

namespace {

enum class Scope { kMachine, kUser };

HRESULT Register(Scope scope) {
  return scope == Scope::kMachine ? DllRegisterServer() : DllInstall(TRUE, OLESTR("user"));
}

// The module's path as registration writes it: this program's own file.
std::string ProgramPath() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return std::string(path, length);
}

class ConcurrentRegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ERROR_SUCCESS, PlatformRegistryUseFile(nullptr));
    DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr);
  }
  void TearDown() override {
    gate.Release();
    RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
  }
};

// The first registration stops inside its mapper call; the second is then run to its
// end or until it waits. Both must end whole, each in its own hive. Were the mapping not
// confined to the mapper call and held by one registration at a time, the second's
// writes would go to the first's hive (the user's mapping steering the machine's keys),
// or the first's mapper entry would land where the second left HKEY_CLASSES_ROOT.
TEST_F(ConcurrentRegistrationTest, MachineAndUserRegistrationsOnTwoThreadsBothEndWhole) {
  const struct {
    const char* what;
    Scope first;  // held inside its mapper call
    Scope second;
  } cases[] = {{"user held, machine runs", Scope::kUser, Scope::kMachine},
               {"machine held, user runs", Scope::kMachine, Scope::kUser}};
  const std::string path = ProgramPath();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PlatformRegistryClear();
    gate.Arm();
    HRESULT firstStatus = E_FAIL;
    HRESULT secondStatus = E_FAIL;
    std::thread first([&] { firstStatus = Register(c.first); });
    gate.AwaitArrival();
    {
      WatchedThread second([&] { secondStatus = Register(c.second); });
      second.WaitUntilBlocked();  // waiting for the first to be done, or done itself
      gate.Release();
    }
    first.join();
    EXPECT_EQ(S_OK, firstStatus);
    EXPECT_EQ(S_OK, secondStatus);
    EXPECT_EQ("registered", HiveRegistration(HKEY_LOCAL_MACHINE, path));
    EXPECT_EQ("registered", HiveRegistration(HKEY_CURRENT_USER, path));
  }
}

}  // namespace

}  // namespace streampull
