// Two processes that share one registry file register and unregister the module at the
// same time, one machine-wide and one for the user, over and over. Every call must
// succeed, and the registry must end with exactly what each process's last step left.
// Runs apart from the other tests (ctest: module_registration_soak).
#include <gtest/gtest.h>
#include <registry_test_controls.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "hive_registration.h"
#include "host_module.h"

namespace streampull {

namespace {

enum class Scope { kMachine, kUser };

// The body of one child process: `rounds` registrations of its scope, each followed by
// an unregistration except, when `endRegistered`, the last. Exit code 0 when every call
// answered S_OK; otherwise the call and its status go to stderr.
int RegisterOverAndOver(const std::string& registry, Scope scope, int rounds, bool endRegistered,
                        int gate) {
  if (PlatformRegistryUseFile(registry.c_str()) != ERROR_SUCCESS) return 3;
  LoadedModule module(ModulePath());
  if (!module.Complete()) return 4;
  char go;
  if (read(gate, &go, 1) != 0) return 5;  // released when the parent closes the pipe
  const char* who = scope == Scope::kMachine ? "machine" : "user";
  for (int round = 0; round < rounds; ++round) {
    for (const bool registering : {true, false}) {
      if (!registering && endRegistered && round == rounds - 1) break;
      const HRESULT status = scope == Scope::kMachine ? (registering ? module.registerServer()
                                                                     : module.unregisterServer())
                                                      : module.install(registering, u"user");
      if (status != S_OK) {
        std::fprintf(stderr, "%s %s, round %d: 0x%08X\n", who,
                     registering ? "registration" : "unregistration", round,
                     static_cast<unsigned>(status));
        return 1;
      }
    }
  }
  return 0;
}

class RegistrationSoak : public RegistryFileTest {};

TEST_F(RegistrationSoak, TwoProcessesEndWithWhatTheirLastStepsLeft) {
  const int kRounds = 8;
  const struct {
    const char* what;
    bool machineEndsRegistered;
    bool userEndsRegistered;
  } cases[] = {
      {"both end registered", true, true},
      {"machine ends registered, user removed", true, false},
      {"user ends registered, machine removed", false, true},
      {"both end removed", false, false},
  };
  const std::string registry = scratch.path + "/registry";
  const std::string path = ResolvedPath(ModulePath());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PlatformRegistryClear();
    int gate[2];
    ASSERT_EQ(0, pipe(gate));
    const struct {
      Scope scope;
      bool endRegistered;
    } children[] = {{Scope::kMachine, c.machineEndsRegistered},
                    {Scope::kUser, c.userEndsRegistered}};
    pid_t pids[2];
    for (int child = 0; child < 2; ++child) {
      pids[child] = fork();
      ASSERT_GE(pids[child], 0);
      if (pids[child] == 0) {
        close(gate[1]);
        _exit(RegisterOverAndOver(registry, children[child].scope, kRounds,
                                  children[child].endRegistered, gate[0]));
      }
    }
    close(gate[0]);
    close(gate[1]);  // both children start now
    for (pid_t pid : pids) {
      int status = 0;
      ASSERT_EQ(pid, waitpid(pid, &status, 0));
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(0, WEXITSTATUS(status)) << (pid == pids[0] ? "machine" : "user");
    }
    ASSERT_EQ(ERROR_SUCCESS, PlatformRegistryUseFile(registry.c_str()));
    EXPECT_EQ(c.machineEndsRegistered ? "registered" : "none",
              HiveRegistration(HKEY_LOCAL_MACHINE, path));
    EXPECT_EQ(c.userEndsRegistered ? "registered" : "none",
              HiveRegistration(HKEY_CURRENT_USER, path));
  }
}

}  // namespace

}  // namespace streampull
