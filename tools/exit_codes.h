// Exit codes of the streampull tool and the failure that carries one to main().
// Every bad input has its own code so that scripts can tell them apart; the same
// table is printed by --help and documented in the README.
#pragma once

#include <stdexcept>
#include <string>

enum ExitCode : int {
  kExitOk = 0,
  kExitDifferent = 1,        // bytes or packets differ from the file read directly
  kExitUsage = 2,            // bad command line
  kExitFileUnreadable = 3,   // missing, not a regular file, or cannot be opened or read
  kExitFileEmpty = 4,        // the file holds no bytes
  kExitNotMedia = 5,         // libavformat does not recognise the file
  kExitTruncated = 6,        // truncated or damaged: demuxed what was there, then failed
  kExitNotRegistered = 7,    // the filter's class is not registered
  kExitModuleNotLoaded = 8,  // the module file does not load or is not a COM server
  kExitModuleFailure = 9,    // the module, filter or pin failed a call (status shown)
};

// The table shown by --help.
inline const char* ExitCodeTable() {
  return "Exit codes:\n"
         "  0  success\n"
         "  1  the data read through the filter differs from the file read directly\n"
         "  2  bad command line\n"
         "  3  the file is missing, not a regular file, or cannot be read\n"
         "  4  the file is empty\n"
         "  5  libavformat does not recognise the file (probe)\n"
         "  6  the file is truncated or damaged: what was there is shown (probe)\n"
         "  7  the filter is not registered (register it, or use --module)\n"
         "  8  the module file (given, or registered) does not load or exports no\n"
         "     DllGetClassObject\n"
         "  9  the module, filter or pin failed a call (its status is shown)\n";
}

// Thrown by the commands; main() prints the message on one line and exits with the code.
class ToolFailure : public std::runtime_error {
 public:
  ToolFailure(int exitCode, const std::string& message)
      : std::runtime_error(message), code(exitCode) {}
  int Code() const { return code; }

 private:
  int code;
};
