// The `read` command: pulls every byte of a file through the filter, prints its size,
// SHA-256 (as sha256sum prints it) and the rate, and compares with the file read
// directly. Needs no libavformat, so it is also built for Windows.
#pragma once

#include <string>

#include "filter_connection.h"

struct ReadOptions {
  std::string file;
  ConnectionOptions connection;
  bool sync = false;  // SyncRead instead of queued Request / WaitForNext
};

// Returns the exit code; throws ToolFailure for bad input and module failures.
int RunRead(const ReadOptions& options);
