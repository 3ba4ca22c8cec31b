// The interface served by the test in-process server (test_server.cpp).
#pragma once

#include <objbase.h>

PLATFORM_DEFINE_GUID(CLSID_TestProbe, 0x7c0b9a51, 0x4e2d, 0x4f3a, 0x8b, 0x16, 0x52, 0x90, 0xe4,
                     0x1d, 0x0a, 0x77);
PLATFORM_DEFINE_GUID(IID_ITestProbe, 0x7c0b9a52, 0x4e2d, 0x4f3a, 0x8b, 0x16, 0x52, 0x90, 0xe4, 0x1d,
                     0x0a, 0x77);

struct ITestProbe : IUnknown {
  // Objects of the server alive now.
  virtual LONG STDMETHODCALLTYPE LiveObjects() = 0;
  // Holds (TRUE) or releases (FALSE) the server, as IClassFactory::LockServer does.
  virtual void STDMETHODCALLTYPE LockModule(BOOL lock) = 0;
  // Gives up the caller's reference (the object's last) and then waits for `event`
  // before it returns: the module's code is still running after its last object is gone.
  virtual void STDMETHODCALLTYPE ReleaseThenWait(HANDLE event) = 0;

 protected:
  ~ITestProbe() = default;
};
