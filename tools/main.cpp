// streampull: a command-line host of the StreamPullFilter module. It reaches the module
// only as an application would (CoCreateInstance after registration, or
// DllGetClassObject of a module given by path), connects its own pull-mode pin to the
// filter's "Output" pin, and reads files through it: `read` pulls every byte (in the
// form of sha256sum), `probe` lets libavformat demux through it (text, or JSON shaped
// like ffprobe's). `register`, `unregister` and `info` manage and show the module's
// registration.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "exit_codes.h"
#include "host_support.h"
#include "read_command.h"
#include "registration_command.h"
#include "registry_location.h"
#include "version_command.h"
#ifdef SP_WITH_PROBE
#include "probe_command.h"
#endif
#ifdef _WIN32
#include <shellapi.h>
#endif

namespace streampull_tool {
namespace {

#ifdef SP_DEFAULT_MODULE
const char kDefaultModule[] = SP_DEFAULT_MODULE;
#else
const char kDefaultModule[] = "";
#endif

const char* const kCommands[] = {"read",
#ifdef SP_WITH_PROBE
                                 "probe",
#endif
                                 "register", "unregister", "info"};

const char kUsage[] =
    "usage: streampull read FILE... [--sync] [--sample-size 1M] [--samples 4]\n"
    "       streampull read --check LIST\n"
#ifdef SP_WITH_PROBE
    "       streampull probe FILE [--json] [--queued] [--compare] [--seek N]\n"
#endif
    "       streampull register | unregister [--user] [--module PATH]\n"
    "       streampull info\n"
    "       streampull --version | --help\n";

// The command line as UTF-8. On Windows it is taken in its wide form, so that a file
// name outside the ANSI code page arrives whole.
std::vector<std::string> Arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
#ifdef _WIN32
  (void)argc;
  (void)argv;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 0; wide && i < count; ++i) {
    arguments.push_back(Narrow(reinterpret_cast<const WCHAR*>(wide[i]), wcslen(wide[i])));
  }
  if (wide) LocalFree(wide);
#else
  arguments.assign(argv, argv + argc);
#endif
  return arguments;
}

// The first argument, when it is no option and names no command: "bogus". (Options
// before a command are the main ones, which CLI11 checks.)
bool UnknownCommand(const std::vector<std::string>& arguments, std::string* unknown) {
  if (arguments.size() < 2 || arguments[1].empty() || arguments[1][0] == '-') return false;
  for (const char* command : kCommands) {
    if (arguments[1] == command) return false;
  }
  *unknown = arguments[1];
  return true;
}

int UsageError(const std::string& message) {
  ReportError(message);
  std::fputs(kUsage, stderr);
  return kExitUsage;
}

#ifdef _WIN32
// Names are printed as UTF-8, which a console shows as such only in its UTF-8 code page.
// The console's code page outlives the process, so the one it had is put back.
class Utf8Console {
 public:
  Utf8Console() : previous(GetConsoleOutputCP()) { SetConsoleOutputCP(CP_UTF8); }
  ~Utf8Console() {
    std::fflush(stdout);
    std::fflush(stderr);
    if (previous) SetConsoleOutputCP(previous);
  }
  Utf8Console(const Utf8Console&) = delete;
  Utf8Console& operator=(const Utf8Console&) = delete;

 private:
  UINT previous;
};
#endif

// The whole command line: parses it, runs the command and returns the exit code.
int Run(int argc, char** argv) {
#ifdef _WIN32
  Utf8Console console;
#endif
  std::vector<std::string> arguments = Arguments(argc, argv);
  std::string unknown;
  if (UnknownCommand(arguments, &unknown)) return UsageError("unknown command '" + unknown + "'");

  CLI::App app{
      "streampull: reads files through the StreamPullFilter module's \"Output\" pin, as a "
      "DirectShow parser pulls them."};
  app.name("streampull");
  app.footer(ExitCodeTable());
  bool version = false;
  app.add_flag("--version", version,
               "show the tool's version and the registered module's, then exit");

  std::string registryOption;
  auto addRegistryOption = [&](CLI::App* command, const char* what) {
#ifndef _WIN32
    command
        ->add_option("--registry", registryOption,
                     std::string(what) +
                         " (default: $SP_REGISTRY_FILE, else the per-user file "
                         "$XDG_DATA_HOME/streampull/registry.txt, XDG_DATA_HOME defaulting to "
                         "~/.local/share)")
        ->type_name("FILE");
#else
    (void)command;
    (void)what;
#endif
  };
  // The options of a command that reads through the filter, into its connection options;
  // `defaultSize` is the text of connection->sampleSize as the help shows it.
  auto addConnectionOptions = [&](CLI::App* command, ConnectionOptions* connection,
                                  const char* defaultSize) {
    command
        ->add_option("--module", connection->modulePath,
                     "load this module file and create the filter with its DllGetClassObject "
                     "(default: CoCreateInstance of the registered filter)")
        ->type_name("PATH");
    addRegistryOption(command, "the registry file that holds the registration");
    command
        ->add_option(
            "--sample-size", connection->sampleSize,
            std::string("bytes per sample, e.g. 65536, 64K, 1M (default ") + defaultSize + ")")
        ->transform(CLI::AsSizeValue(/*kb_is_1000=*/false))
        ->check(CLI::Range(1, 1 << 30))
        ->type_name("SIZE");
    command
        ->add_option("--samples", connection->sampleCount,
                     "samples in the allocator, the most reads in flight (default 4)")
        ->check(CLI::Range(1, 1024))
        ->type_name("N");
  };
  // Without --module the filter comes from the registration: the registry is named and
  // opened for reading before the command runs.
  auto useRegistry = [&](ConnectionOptions* connection) {
    if (!connection->modulePath.empty()) return;
    connection->registry = RegistryLocation::Resolve(registryOption);
    connection->registry.Use(RegistryAccess::kRead);
  };

  ReadOptions read;
  CLI::App* readCommand = app.add_subcommand(
      "read",
      "pull every byte of each FILE through the filter and print its SHA-256 as sha256sum "
      "does; the size, rate and comparison with the file read directly go to stderr");
  readCommand->add_option("file", read.files, "the files to read")->type_name("FILE");
  readCommand
      ->add_option("--check,-c", read.checkList,
                   "read the files named in LIST (a sha256sum-style list, - for standard "
                   "input) through the filter and check them as sha256sum -c does")
      ->type_name("LIST");
  readCommand->add_flag("--sync", read.sync,
                        "synchronous reads (SyncRead) instead of queued reads "
                        "(Request/WaitForNext)");
  read.connection.sampleSize = 1 << 20;
  addConnectionOptions(readCommand, &read.connection, "1M");

#ifdef SP_WITH_PROBE
  ProbeOptions probe;
  CLI::App* probeCommand =
      app.add_subcommand("probe",
                         "demux FILE with libavformat through the filter; print format, streams, "
                         "packets and a checksum of all packet data");
  probeCommand->add_option("file", probe.file, "the file to demux")->required()->type_name("FILE");
  probeCommand->add_flag("--json", probe.json,
                         "print one JSON document shaped like ffprobe -of json -show_format "
                         "-show_streams, with the tool's findings under \"streampull\"");
  probeCommand->add_flag("--queued", probe.queued,
                         "queued reads (Request/WaitForNext) instead of synchronous reads "
                         "(SyncRead)");
  probeCommand->add_flag("--compare", probe.compare,
                         "also demux the file directly and check that every packet is identical");
  probeCommand
      ->add_option("--seek", probe.seeks,
                   "also seek to N evenly spread positions and compare the packets after "
                   "each seek")
      ->check(CLI::Range(0, 1000))
      ->type_name("N");
  probeCommand
      ->add_option("--seek-packets", probe.packetsPerSeek,
                   "packets compared after each seek (default 64)")
      ->check(CLI::Range(1, 1 << 20))
      ->type_name("N");
  probeCommand->add_flag("--verbose", probe.verbose, "show libavformat's own messages");
  probe.connection.sampleSize = 64 * 1024;
  addConnectionOptions(probeCommand, &probe.connection, "64K");
#endif

  std::string registrationModule = kDefaultModule;
  bool forUser = false;
  CLI::App* registerCommand = app.add_subcommand(
      "register", "run the module's DllRegisterServer and show what was registered");
  CLI::App* unregisterCommand =
      app.add_subcommand("unregister", "run the module's DllUnregisterServer");
  for (CLI::App* command : {registerCommand, unregisterCommand}) {
    command
        ->add_option("--module", registrationModule,
                     std::string("the module file") +
                         (kDefaultModule[0] ? std::string(" (default ") + kDefaultModule + ")"
                                            : std::string()))
        ->type_name("PATH");
    command->add_flag("--user", forUser,
                      "for the current user only, without administrator rights: the module's "
                      "DllInstall with \"user\", as regsvr32 /n /i:user calls it");
    addRegistryOption(command, "the registry file to change");
  }
  CLI::App* infoCommand = app.add_subcommand(
      "info", "show the filter's class key and filter mapper entry in the registry");
  addRegistryOption(infoCommand, "the registry file to read");
  // CLI11 would repeat the main footer in each command's help; the table stands once.
  for (CLI::App* command : app.get_subcommands({})) command->footer("");

  try {
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend() - 1);
    app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) return app.exit(error);  // --help
    return UsageError(error.what());
  }

  int code = kExitUsage;
  bool outputFailed = false;
  try {
    if (version) {
      code = RunVersion(RegistryLocation::Resolve(registryOption));
    } else if (*readCommand) {
      if (read.files.empty() == read.checkList.empty()) {
        return UsageError("read needs FILE arguments or --check LIST (not both)");
      }
      useRegistry(&read.connection);
      code = RunRead(read);
#ifdef SP_WITH_PROBE
    } else if (*probeCommand) {
      useRegistry(&probe.connection);
      code = RunProbe(probe);
#endif
    } else if (*registerCommand || *unregisterCommand) {
      if (registrationModule.empty()) return UsageError("--module PATH is required");
      code = RunRegistration(
          registrationModule,
          *registerCommand ? RegistrationAction::kRegister : RegistrationAction::kUnregister,
          forUser ? RegistrationScope::kUser : RegistrationScope::kMachine,
          RegistryLocation::Resolve(registryOption));
    } else if (*infoCommand) {
      code = RunInfo(RegistryLocation::Resolve(registryOption));
    } else {
      return UsageError("no command given");
    }
  } catch (const std::exception& failure) {
    // A ToolFailure carries its exit code; any other exception (out of memory, say)
    // exits with kExitModuleFailure.
    const auto* toolFailure = dynamic_cast<const ToolFailure*>(&failure);
    outputFailed = dynamic_cast<const OutputFailure*>(&failure) != nullptr;
    ReportError(failure.what());
    code = toolFailure ? toolFailure->Code() : kExitModuleFailure;
  }
  // Whatever was written to standard output must have arrived.
  if (!outputFailed && !FlushOut()) {
    ReportError(std::string("cannot write to standard output: ") + std::strerror(errno));
    if (code == kExitOk) code = kExitDifferent;
  }
  return code;
}

}  // namespace
}  // namespace streampull_tool

int main(int argc, char** argv) { return streampull_tool::Run(argc, argv); }
