// streampull: a command-line host of the StreamPullFilter module. It reaches the module
// only as an application would (CoCreateInstance after registration, or
// DllGetClassObject of a module given by path), connects its own pull-mode pin to the
// filter's "Output" pin, and reads files through it: `read` pulls every byte, `probe`
// lets libavformat demux through it. `register`, `unregister` and `info` manage and
// show the module's registration.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "exit_codes.h"
#include "read_command.h"
#include "registration_command.h"
#ifdef SP_WITH_PROBE
#include "probe_command.h"
#endif

namespace {

#ifdef SP_DEFAULT_MODULE
const char kDefaultModule[] = SP_DEFAULT_MODULE;
#else
const char kDefaultModule[] = "";
#endif

void SetRegistryFile(const std::string& file) {
#ifdef _WIN32
  (void)file;  // Windows has its own registry
#else
  if (!file.empty()) setenv("SP_REGISTRY_FILE", file.c_str(), 1);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "streampull: reads files through the StreamPullFilter module's \"Output\" pin, as a "
      "DirectShow parser pulls them."};
  app.footer(ExitCodeTable());
  app.require_subcommand(1);

  std::string modulePath;
  std::string registryFile;
  ConnectionOptions connection;
  connection.sampleSize = 1 << 20;
  connection.sampleCount = 4;
  auto addModuleOptions = [&](CLI::App* command) {
    command->add_option("--module", modulePath,
                        "load this module file and create the filter with its DllGetClassObject "
                        "(default: CoCreateInstance of the registered filter)");
#ifndef _WIN32
    command->add_option("--registry", registryFile,
                        "registry file to use (default: $SP_REGISTRY_FILE, else an empty "
                        "registry in memory)");
#endif
  };
  auto addSampleOptions = [&](CLI::App* command, const char* defaultSize) {
    command
        ->add_option(
            "--sample-size", connection.sampleSize,
            std::string("bytes per sample, e.g. 65536, 64K, 1M (default ") + defaultSize + ")")
        ->transform(CLI::AsSizeValue(false))
        ->check(CLI::Range(1, 1 << 30));
    command
        ->add_option("--samples", connection.sampleCount,
                     "samples in the allocator, the most reads in flight (default 4)")
        ->check(CLI::Range(1, 1024));
  };

  ReadOptions read;
  CLI::App* readCommand = app.add_subcommand(
      "read",
      "pull every byte of FILE through the filter; print its size, SHA-256 and rate, "
      "and compare with the file read directly");
  readCommand->add_option("file", read.file, "the file to read")->required();
  readCommand->add_flag("--sync", read.sync,
                        "synchronous reads (SyncRead) instead of queued reads "
                        "(Request/WaitForNext)");
  addModuleOptions(readCommand);
  addSampleOptions(readCommand, "1M");

#ifdef SP_WITH_PROBE
  ProbeOptions probe;
  CLI::App* probeCommand =
      app.add_subcommand("probe",
                         "demux FILE with libavformat through the filter; print format, streams, "
                         "packets and a checksum of all packet data");
  probeCommand->add_option("file", probe.file, "the file to demux")->required();
  probeCommand->add_flag("--queued", probe.queued,
                         "queued reads (Request/WaitForNext) instead of synchronous reads "
                         "(SyncRead)");
  probeCommand->add_flag("--compare", probe.compare,
                         "also demux the file directly and check that every packet is identical");
  probeCommand
      ->add_option("--seek", probe.seeks,
                   "also seek to N evenly spread positions and compare the packets after "
                   "each seek")
      ->check(CLI::Range(0, 1000));
  probeCommand
      ->add_option("--seek-packets", probe.packetsPerSeek,
                   "packets compared after each seek (default 64)")
      ->check(CLI::Range(1, 1 << 20));
  probeCommand->add_flag("--verbose", probe.verbose, "show libavformat's own messages");
  addModuleOptions(probeCommand);
  addSampleOptions(probeCommand, "64K");
#endif

  std::string registrationModule = kDefaultModule;
  CLI::App* registerCommand = app.add_subcommand(
      "register", "run the module's DllRegisterServer and show what was registered");
  CLI::App* unregisterCommand =
      app.add_subcommand("unregister", "run the module's DllUnregisterServer");
  for (CLI::App* command : {registerCommand, unregisterCommand}) {
    command->add_option(
        "--module", registrationModule,
        std::string("the module file") +
            (kDefaultModule[0] ? std::string(" (default ") + kDefaultModule + ")" : std::string()));
#ifndef _WIN32
    command->add_option("--registry", registryFile, "registry file to change");
#endif
  }
  CLI::App* infoCommand = app.add_subcommand(
      "info", "show the filter's class key and filter mapper entry in the registry");
#ifndef _WIN32
  infoCommand->add_option("--registry", registryFile, "registry file to read");
#endif

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) return app.exit(error);  // --help
    std::fprintf(stderr, "streampull: %s (see --help)\n", error.what());
    return kExitUsage;
  }

  try {
    SetRegistryFile(registryFile);
    connection.modulePath = modulePath;
    if (*readCommand) {
      read.connection = connection;
      return RunRead(read);
    }
#ifdef SP_WITH_PROBE
    if (*probeCommand) {
      if (!probeCommand->count("--sample-size")) connection.sampleSize = 64 * 1024;
      probe.connection = connection;
      return RunProbe(probe);
    }
#endif
    if (*registerCommand || *unregisterCommand) {
      if (registrationModule.empty()) {
        std::fprintf(stderr, "streampull: --module PATH is required\n");
        return kExitUsage;
      }
      return RunRegistration(registrationModule, static_cast<bool>(*registerCommand));
    }
    if (*infoCommand) return RunInfo();
  } catch (const ToolFailure& failure) {
    std::fflush(stdout);
    std::fprintf(stderr, "streampull: %s\n", failure.what());
    return failure.Code();
  } catch (const std::exception& failure) {
    std::fflush(stdout);
    std::fprintf(stderr, "streampull: %s\n", failure.what());
    return kExitModuleFailure;
  }
  return kExitUsage;
}
