// One row of the module's class table: everything the module knows about one class it
// can create. Rows are constant data of the module (see class_table.h); nothing writes
// them at run time and no lock guards them.
#pragma once

#include <objbase.h>
#include <windows.h>

#include "foundation/com_object_base.h"
#include "registration/filter_setup_info.h"

namespace streampull {

// Creates one object of the class with the given outer unknown (null when the object is
// not aggregated). Returns the new object, which is its own non-delegating unknown, with
// a reference count of 0, or null; may store a failure in *status, in which case the
// caller deletes a returned object through its virtual destructor without touching its
// count.
typedef ComObjectBase* (*CreateObjectFunction)(IUnknown* outer, HRESULT* status);

// Called when the module is loaded (TRUE) and unloaded (FALSE) with the row's class id.
typedef void (*ClassInitRoutine)(BOOL loading, const CLSID* classId);

struct FactoryTemplate {
  // Friendly name; also the default value of the class's registry key.
  const WCHAR* name;
  // Class identifier that DllGetClassObject matches.
  const CLSID* classId;
  CreateObjectFunction create;
  // May be null: the row then has nothing to do at load and unload.
  ClassInitRoutine initRoutine;
  // May be null: the class is then registered as a COM server only, not with the
  // filter mapper.
  const FilterSetupInfo* setupInfo;
};

}  // namespace streampull
