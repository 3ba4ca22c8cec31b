// The comparison half of `probe` (--compare and --seek N): a second pair of demuxing
// contexts, one through the filter again (the reader starts over at the beginning) and
// one where libavformat reads the file itself, compared packet by packet (stream, pts,
// dts, flags, size and bytes) from the start and after each of N evenly spread seeks.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include "byte_reader.h"
#include "probe_command.h"
#include "probe_json.h"

namespace streampull_tool {

// Runs what `options` asks for and records it in `outcome` (its compare and seek fields,
// and difference); prints each result unless --json. `context` is the first demux through the
// filter, for the duration. Throws ToolFailure when a read through the filter fails.
void CompareWithDirectDemux(const ProbeOptions& options, ByteReader& reader,
                            const AVFormatContext* context, ProbeOutcome* outcome);

}  // namespace streampull_tool
