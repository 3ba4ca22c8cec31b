// The `probe` command: libavformat demuxes a file through the filter (its AVIOContext
// reads through the pin's IAsyncReader) and the tool prints what ffprobe users expect:
// container, duration, bit rate, streams, packets per stream and one SHA-256 over all
// packet data. --compare demuxes the file directly as well and checks that every
// packet is identical; --seek N also compares after N evenly spread seeks. --json prints
// the same facts as one JSON document shaped like ffprobe's (probe_json.h).
#pragma once

#include <string>

#include "filter_connection.h"

namespace streampull_tool {

struct ProbeOptions {
  std::string file;
  ConnectionOptions connection;
  bool queued = false;  // Request / WaitForNext instead of SyncRead
  bool compare = false;
  int seeks = 0;
  int packetsPerSeek = 64;
  bool verbose = false;  // libavformat's own log on stderr
  bool json = false;     // one JSON document instead of the text lines
};

// Returns the exit code; throws ToolFailure for bad input and module failures.
int RunProbe(const ProbeOptions& options);

}  // namespace streampull_tool
