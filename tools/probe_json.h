// The `probe --json` document: what `probe` prints, as one JSON object shaped like the
// output of `ffprobe -of json -show_format -show_streams -count_packets` where the facts
// are the same ("format" and "streams", with ffprobe's keys and value forms: times and
// rates as strings like "3.000000" and "25/1", sizes and bit rates as decimal strings),
// and the tool's own findings under "streampull":
//   reads, route           how the bytes were read through the filter
//   packets                packets demuxed through the filter
//   packet_data_sha256     SHA-256 over all packet data, in demux order
//   compare                with --compare: {"result": "identical", "packets": N}
//   seeks                  with --seek N: [{"time": "0.750000", "packets": N,
//                          "result": "identical" | "both refused the seek"}]
//   seek_skipped           with --seek when the duration is unknown: why
//   difference             when the filter's demux differs from the direct one: where
//   damage                 when the file is truncated or damaged: the evidence
// Values that libavformat does not know are left out, as ffprobe leaves them out.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace streampull_tool {

// What one `probe` run found besides what the demuxing context holds.
struct ProbeOutcome {
  struct Seek {
    double time = 0;
    int64_t packets = 0;
    bool refused = false;  // both demuxes refused the seek (and then agreed)
  };

  std::string file;
  int64_t fileSize = 0;
  std::string reads;                   // "synchronous" or "queued"
  std::string route;                   // "CoCreateInstance" or "DllGetClassObject of PATH"
  std::vector<int64_t> streamPackets;  // per stream
  int64_t packets = 0;
  std::string packetDigest;
  bool compared = false;  // --compare ran and found every packet identical
  int64_t comparedPackets = 0;
  bool seeksAsked = false;
  std::string seekSkipped;
  std::vector<Seek> seeks;  // the seeks that were identical, in order
  std::string difference;
  std::string damage;
};

nlohmann::ordered_json ProbeDocument(const AVFormatContext* context, const ProbeOutcome& outcome);

}  // namespace streampull_tool
