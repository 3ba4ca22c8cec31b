// Signs that a media file ends early or is damaged beyond what av_read_frame reports,
// from what the container states about itself: a RIFF header's declared size, the whole
// packets of a transport stream, and a stated duration that the packets fall well short of.
#pragma once

#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "byte_reader.h"

namespace streampull_tool {

// The first sign found, in words, or empty. `demuxedEnd` is where the demuxed packets end
// in seconds from each stream's start (negative when no packet had a time). Reads the
// file's header through `reader`.
std::string TruncationEvidence(const AVFormatContext* context, ByteReader& reader,
                               double demuxedEnd);

}  // namespace streampull_tool
