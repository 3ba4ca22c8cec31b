// Exit codes of the streampull tool and the failure that carries one out of a command.
// Every bad input has its own code so that scripts can tell them apart; the same
// table is printed by the main --help and documented in the README. Code 1 is also
// what sha256sum answers for a checksum that does not match and for a failed write.
#pragma once

#include <stdexcept>
#include <string>

namespace streampull_tool {

enum ExitCode : int {
  kExitOk = 0,
  kExitDifferent = 1,          // bytes or packets differ from the file read directly or
                               // from a checksum list (--check), or stdout could not be written
  kExitUsage = 2,              // bad command line
  kExitFileUnreadable = 3,     // missing, not a regular file, or cannot be opened or read
  kExitFileEmpty = 4,          // the file holds no bytes
  kExitNotMedia = 5,           // libavformat does not recognise the file
  kExitTruncated = 6,          // truncated or damaged: demuxed what was there, then failed
  kExitNotRegistered = 7,      // the filter's class is not registered
  kExitModuleNotLoaded = 8,    // the module file does not load or is not a COM server
  kExitModuleFailure = 9,      // the module, filter or pin failed a call (status shown)
  kExitRegistryUnusable = 10,  // the registry file is damaged, a folder, or unreadable
};

// The table shown by the main --help (not repeated by each command's help).
inline const char* ExitCodeTable() {
  return "Exit codes:\n"
         "  0  success\n"
         "  1  the data read through the filter differ from the file read directly or\n"
         "     from the checksum list (read --check), or the output could not be written\n"
         "  2  bad command line\n"
         "  3  the file is missing, not a regular file, or cannot be read\n"
         "  4  the file is empty\n"
         "  5  libavformat does not recognise the file (probe)\n"
         "  6  the file is truncated or damaged: what was there is shown (probe)\n"
         "  7  the filter is not registered (register it, or use --module)\n"
         "  8  the module file (given, or registered) does not load or exports no\n"
         "     DllGetClassObject\n"
         "  9  the module, filter or pin failed a call (its status is shown)\n"
         " 10  the registry file is damaged or cannot be used (its name and the problem\n"
         "     are shown)\n";
}

// Thrown by the commands; Run in main.cpp prints the message on one line and exits with
// the code.
class ToolFailure : public std::runtime_error {
 public:
  ToolFailure(int exitCode, const std::string& message)
      : std::runtime_error(message), code(exitCode) {}
  int Code() const { return code; }

 private:
  int code;
};

// A failed write to standard output. It ends the command at once with exit code 1 (as
// sha256sum's does), whatever file it was writing about.
class OutputFailure : public ToolFailure {
 public:
  explicit OutputFailure(const std::string& message) : ToolFailure(kExitDifferent, message) {}
};

}  // namespace streampull_tool
