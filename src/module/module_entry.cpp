#include "module/module_entry.h"

#include <new>

#include "foundation/counted_object.h"
#include "module/class_factory.h"
#include "module/class_table.h"

namespace streampull {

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

}  // namespace streampull

using streampull::ClassFactory;
using streampull::ClassTable;
using streampull::ClassTableSize;
using streampull::FactoryTemplate;
using streampull::LiveObjectCount;
using streampull::moduleHandle;
using streampull::ReadCounter;
using streampull::RunInitRoutines;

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
  // COM's rule: a failed call leaves the caller's pointer null, never what was there.
  *object = nullptr;
  if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_IClassFactory)) {
    return E_NOINTERFACE;
  }
  for (int row = 0; row < ClassTableSize; ++row) {
    if (!IsEqualGUID(classId, *ClassTable[row].classId)) continue;
    ClassFactory* factory = new (std::nothrow) ClassFactory(&ClassTable[row]);
    if (factory == nullptr) return E_OUTOFMEMORY;
    factory->AddRef();
    *object = static_cast<IClassFactory*>(factory);
    return S_OK;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow(void) {
  // One read: a positive server lock count is part of LiveObjectCount (see LockServer).
  // Two reads would miss a hold that moves from one counter to the other between them
  // (a lock taken and the last object released, or the reverse).
  return ReadCounter(&LiveObjectCount) == 0 ? S_OK : S_FALSE;
}
