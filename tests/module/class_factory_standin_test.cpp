// The module's unload rule at the instants between its counter reads, stopped there by
// the stand-in's pause points.
#include <gtest/gtest.h>
#include <objbase.h>
#include <platform_test_controls.h>

#include <thread>

#include "foundation/counted_object.h"
#include "module/class_factory.h"
#include "module/module_entry.h"

namespace streampull {

namespace {

// {A1C53A52-0B7E-4E39-9D7B-3D1F4C5E6A11}
constexpr GUID CLSID_Probe = {
    0xa1c53a52, 0x0b7e, 0x4e39, {0x9d, 0x7b, 0x3d, 0x1f, 0x4c, 0x5e, 0x6a, 0x11}};

// The factories here only hold the module; nothing is created through them.
ComObjectBase* CreateNothing(IUnknown*, HRESULT* status) {
  *status = E_UNEXPECTED;
  return nullptr;
}
const FactoryTemplate kProbeRow = {OLESTR("Probe"), &CLSID_Probe, CreateNothing, nullptr, nullptr};

// DllCanUnloadNow answers for one instant. A host that moves its hold on the module
// from an object to a server lock (or back) while another thread asks is never told
// the module is free: the asking thread is stopped right after its first counter read
// while the hold moves.
TEST(DllCanUnloadNow, AHoldMovingBetweenAnObjectAndALockIsNeverMissed) {
  const struct {
    const char* what;
    bool lockFirst;  // the module is held by a lock first, then by an object
  } cases[] = {{"object, then lock", false}, {"lock, then object", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(S_OK, DllCanUnloadNow());
    ClassFactory* first = new ClassFactory(&kProbeRow);
    first->AddRef();
    if (c.lockFirst) {
      first->LockServer(TRUE);
      first->Release();
    }
    PlatformArmPause(kPauseCounterRead);
    HRESULT answer = E_FAIL;
    std::thread asker([&answer] { answer = DllCanUnloadNow(); });
    PlatformAwaitPause(kPauseCounterRead);
    ClassFactory* second = nullptr;
    if (c.lockFirst) {
      second = new ClassFactory(&kProbeRow);
      second->AddRef();
      second->LockServer(FALSE);
    } else {
      first->LockServer(TRUE);
      first->Release();
    }
    PlatformResumePause(kPauseCounterRead);
    asker.join();
    EXPECT_EQ(S_FALSE, answer) << "the module was held at every instant";
    if (c.lockFirst) {
      second->Release();
    } else {
      ClassFactory* unlocker = new ClassFactory(&kProbeRow);
      unlocker->AddRef();
      unlocker->LockServer(FALSE);
      unlocker->Release();
    }
    EXPECT_EQ(S_OK, DllCanUnloadNow());
  }
}

}  // namespace

}  // namespace streampull
