// WithFilterMapper: runs one job against a filter mapper the way registration code must.
//
// COM is initialised for the job by a ComInitScope, which uninitialises it afterwards only
// when the initialisation succeeded (S_OK or S_FALSE): a failed one (an apartment of
// another kind) leaves the caller's count alone. The mapper is created in process: with
// MapperChoice::kSecondVersionFirst the second-version one first, and the first-version
// one when that cannot be made; with kFirstVersionOnly the first-version one only. The job is
// called as job(mapper2, mapper) with the one that was made (the other null); then the
// mapper is released before unused libraries are freed, and COM is uninitialised. Returns
// the creation failure, or what the job returned.
#pragma once

#include <objbase.h>
#include <strmif.h>
#include <uuids.h>

#include "foundation/com_init_scope.h"
#include "foundation/com_ptr.h"

namespace streampull {

enum class MapperChoice { kSecondVersionFirst, kFirstVersionOnly };

template <class Job>
HRESULT WithFilterMapper(MapperChoice choice, Job job) {
  const bool secondVersionFirst = choice == MapperChoice::kSecondVersionFirst;
  const ComInitScope com;
  HRESULT status = E_FAIL;
  {
    ComPtr<IFilterMapper2> mapper2;
    ComPtr<IFilterMapper> mapper;
    if (secondVersionFirst) {
      status = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFilterMapper2, reinterpret_cast<void**>(mapper2.Receive()));
    }
    if (!secondVersionFirst || FAILED(status)) {
      status = CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFilterMapper, reinterpret_cast<void**>(mapper.Receive()));
    }
    if (SUCCEEDED(status)) status = job(mapper2.Get(), mapper.Get());
  }
  CoFreeUnusedLibraries();
  return status;  // COM is uninitialised as `com` goes, after the return value is made
}

}  // namespace streampull
