#include "module/module_entry.h"

#include <new>

#include "foundation/counted_object.h"
#include "module/class_factory.h"
#include "module/class_table.h"

HMODULE moduleHandle = nullptr;
LONG serverLockCount = 0;

namespace {

// Reads a counter that other threads change with interlocked operations.
LONG ReadCounter(LONG* counter) { return InterlockedCompareExchange(counter, 0, 0); }

}  // namespace

void RunInitRoutines(BOOL loading) {
  for (int row = 0; row < ClassTableSize; ++row) {
    const FactoryTemplate& entry = ClassTable[row];
    if (entry.initRoutine != nullptr) entry.initRoutine(loading, entry.classId);
  }
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      DisableThreadLibraryCalls(instance);
      moduleHandle = instance;
      RunInitRoutines(TRUE);
      break;
    case DLL_PROCESS_DETACH:
      RunInitRoutines(FALSE);
      break;
    default:
      break;
  }
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID classId, REFIID iid, LPVOID* object) {
  if (object == nullptr) return E_POINTER;
  if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_IClassFactory)) {
    return E_NOINTERFACE;
  }
  for (int row = 0; row < ClassTableSize; ++row) {
    if (!IsEqualGUID(classId, *ClassTable[row].classId)) continue;
    ClassFactory* factory = new (std::nothrow) ClassFactory(&ClassTable[row]);
    *object = static_cast<IClassFactory*>(factory);
    if (factory == nullptr) return E_OUTOFMEMORY;
    factory->AddRef();
    return S_OK;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow(void) {
  if (ReadCounter(&serverLockCount) > 0 || ReadCounter(&LiveObjectCount) != 0) return S_FALSE;
  return S_OK;
}
