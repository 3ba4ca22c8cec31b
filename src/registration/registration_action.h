// RegistrationAction: what a registration call does with the entries it names, so that
// the call says it (RegistrationAction::kUnregister) instead of passing FALSE.
#pragma once

namespace streampull {

enum class RegistrationAction {
  kRegister,    // write the entries (an earlier entry of the same class is replaced)
  kUnregister,  // remove them
};

}  // namespace streampull
