#include "truncation_evidence.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace streampull_tool {

std::string TruncationEvidence(const AVFormatContext* context, ByteReader& reader,
                               double demuxedEnd) {
  // RIFF (WAV, AVI): the header states the size of the whole file.
  uint8_t header[12] = {};
  if (reader.ReadAt(0, header, sizeof(header)) == sizeof(header) &&
      std::memcmp(header, "RIFF", 4) == 0) {
    uint64_t declared =
        header[4] | header[5] << 8 | header[6] << 16 | static_cast<uint64_t>(header[7]) << 24;
    if (declared + 8 > static_cast<uint64_t>(reader.Size())) {
      return "the RIFF header declares " + std::to_string(declared + 8) + " bytes, the file has " +
             std::to_string(reader.Size());
    }
  }
  // Transport streams come in whole packets of 188 (or 192 or 204) bytes.
  if (std::strcmp(context->iformat->name, "mpegts") == 0 && reader.Size() % 188 != 0 &&
      reader.Size() % 192 != 0 && reader.Size() % 204 != 0) {
    return "the transport stream ends inside a packet";
  }
  // A duration the container states (or measured at its end) that the packets fall
  // well short of.
  if (context->duration != AV_NOPTS_VALUE && demuxedEnd >= 0 &&
      context->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) {
    double declared = context->duration / static_cast<double>(AV_TIME_BASE);
    if (declared - demuxedEnd > 0.25 + 0.02 * declared) {
      char text[128];
      std::snprintf(text, sizeof(text), "the container states %.3f s, the packets end at %.3f s",
                    declared, demuxedEnd);
      return text;
    }
  }
  return {};
}

}  // namespace streampull_tool
