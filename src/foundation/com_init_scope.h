// ComInitScope: COM initialised on the calling thread for the life of the object.
//
// The constructor calls CoInitialize; the destructor calls CoUninitialize only when that
// call succeeded (S_OK, or S_FALSE when the thread was already in an apartment of the
// same kind: each success is one count to give back). A failure, such as
// RPC_E_CHANGED_MODE for a thread already in an apartment of another kind, took no count,
// so the destructor leaves the caller's apartment alone. The object is made and ended on
// one thread, and cannot be copied or moved.
#pragma once

#include <objbase.h>

namespace streampull {

class ComInitScope {
 public:
  ComInitScope() : status_(CoInitialize(nullptr)) {}
  ~ComInitScope() {
    if (SUCCEEDED(status_)) CoUninitialize();
  }
  ComInitScope(const ComInitScope&) = delete;
  ComInitScope& operator=(const ComInitScope&) = delete;

 private:
  const HRESULT status_;
};

}  // namespace streampull
