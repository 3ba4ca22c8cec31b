// The `read` command, in the form of sha256sum: pulls every byte of each file through
// the filter and prints one "HASH  NAME" line per file on standard output, exactly as
// `sha256sum FILE...` prints them; the size, the rate and the comparison with the file
// read directly go to standard error, so that the checksum lines can be saved and
// checked with `sha256sum -c`. With a checksum list (--check LIST), each listed file is
// read through the filter and compared with its line, printing "NAME: OK" or
// "NAME: FAILED" as `sha256sum -c` does, with its warnings and exit status.
// Needs no libavformat, so it is also built for Windows.
#pragma once

#include <string>
#include <vector>

#include "filter_connection.h"

namespace streampull_tool {

struct ReadOptions {
  std::vector<std::string> files;
  std::string checkList;  // a sha256sum-style list to verify ("-": standard input)
  ConnectionOptions connection;
  bool sync = false;  // SyncRead instead of queued Request / WaitForNext
};

// Returns the exit code: 0, or the code of the first file that failed (a file that is
// missing, empty or unreadable, or whose bytes differ, does not stop the others); with
// --check, 1 when any listed file failed or the list has no checksum line. Throws
// ToolFailure for what would fail every file alike (registration, module, registry)
// and for a failed write to standard output.
int RunRead(const ReadOptions& options);

}  // namespace streampull_tool
