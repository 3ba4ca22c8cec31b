// A minimal in-process COM server: one class (CLSID_TestProbe) serving ITestProbe,
// with DllGetClassObject and DllCanUnloadNow, as a module that CoCreateInstance loads.
#include <atomic>
#include <new>

#include "test_probe.h"

namespace {

// Serves one in-process COM class, whose objects add themselves to a shared live-object counter,
// while a separate counter records server locks; DllCanUnloadNow answers S_OK only when both are
// zero. DllGetClassObject hands out the one static factory, and its AddRef and Release also move
// the live counter, so a factory still held keeps the module loaded. CreateInstance builds a Probe
// with one reference, asks it for the wanted interface, then drops that first reference, so a
// failed query deletes the new probe.
std::atomic<LONG> liveObjects{0};
// Raised and lowered both by the factory's LockServer and by the probe's LockModule.
std::atomic<LONG> locks{0};

class Probe final : public ITestProbe {
 public:
  Probe() { ++liveObjects; }
  ~Probe() { --liveObjects; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_ITestProbe) {
      *object = static_cast<ITestProbe*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  LONG STDMETHODCALLTYPE LiveObjects() override { return liveObjects; }
  void STDMETHODCALLTYPE LockModule(BOOL lock) override { lock ? ++locks : --locks; }
  void STDMETHODCALLTYPE ReleaseThenWait(HANDLE event) override {
    // Release may delete this object, so after it only the `event` argument is used, with no
    // member touched.
    Release();
    WaitForSingleObject(event, INFINITE);
  }

 private:
  // Starts at 1 for the creator's reference, which CreateInstance gives back after its
  // QueryInterface.
  std::atomic<ULONG> refs_{1};
};

// The class factory is static; it counts as a live object while referenced.
class Factory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    ++liveObjects;
    // The static factory is never deleted, so the counts it returns are fixed; only liveObjects
    // tracks its references.
    return 2;
  }
  ULONG STDMETHODCALLTYPE Release() override {
    --liveObjects;
    return 1;
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    Probe* probe = new (std::nothrow) Probe;
    if (!probe) return E_OUTOFMEMORY;
    HRESULT hr = probe->QueryInterface(iid, object);
    probe->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    lock ? ++locks : --locks;
    return S_OK;
  }
};

Factory factory;

}  // namespace

PLATFORM_API HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (clsid != CLSID_TestProbe) return CLASS_E_CLASSNOTAVAILABLE;
  return factory.QueryInterface(iid, object);
}

PLATFORM_API HRESULT DllCanUnloadNow(void) {
  return liveObjects == 0 && locks == 0 ? S_OK : S_FALSE;
}
