/*
 * Checks that demuxing through the filter yields exactly what libavformat gets by reading the file
 * itself. CompareWithDirectDemux opens both demuxers and first compares container name and stream
 * count. It then runs the every-packet pass and the seek pass on the same pair.
 * outcome->difference is shared state: once any step sets it, the later steps are skipped. After
 * each phase the bridge is checked for a failed read, so a read failure surfaces separately from a
 * packet mismatch.
 */
#include "probe_compare.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "av_packet.h"
#include "avio_bridge.h"
#include "demuxer.h"
#include "progress_bar.h"
#include "text_format.h"

namespace streampull_tool {

namespace {

// AV_NOPTS_VALUE prints as "none" rather than as its raw sentinel number.
std::string TimestampText(int64_t value) {
  return value == AV_NOPTS_VALUE ? "none" : std::to_string(value);
}

// Where two packets differ, in words; empty when they are identical.
std::string PacketDifference(const AVPacket* a, const AVPacket* b) {
  // Fields are checked in a fixed order and only the first mismatch is named. Bytes are compared
  // only once the sizes agree, and never for empty packets.
  if (a->stream_index != b->stream_index) {
    return "stream " + std::to_string(a->stream_index) + " vs " + std::to_string(b->stream_index);
  }
  if (a->pts != b->pts) return "pts " + TimestampText(a->pts) + " vs " + TimestampText(b->pts);
  if (a->dts != b->dts) return "dts " + TimestampText(a->dts) + " vs " + TimestampText(b->dts);
  if (a->flags != b->flags) {
    return "flags " + std::to_string(a->flags) + " vs " + std::to_string(b->flags);
  }
  if (a->size != b->size) {
    return "size " + std::to_string(a->size) + " vs " + std::to_string(b->size);
  }
  if (a->size > 0 && std::memcmp(a->data, b->data, static_cast<size_t>(a->size)) != 0) {
    return "data bytes";
  }
  return {};
}

// Reads packets from both demuxers in step and compares them; stops after `limit`
// packets (0: no limit) or when both end. Returns the number compared; a difference is
// described in *difference. `onPacket` hears the count after each packet.
int64_t ComparePackets(Demuxer& filtered, Demuxer& direct, int64_t limit, std::string* difference,
                       const std::function<void(int64_t)>& onPacket) {
  AvPacket ours;
  AvPacket theirs;
  int64_t compared = 0;
  // A limit of 0 never stops the loop, so only the end of a demux ends it.
  while (limit == 0 || compared < limit) {
    int a = filtered.Next(ours.Get());
    int b = direct.Next(theirs.Get());
    if (a < 0 || b < 0) {
      // When both demuxes end together this is the normal end, whatever their two error codes are.
      // Only one ending alone counts as a difference.
      if ((a < 0) != (b < 0)) {
        *difference = "packet " + std::to_string(compared) + ": " +
                      (a < 0 ? "the filter's demux ended (" + AvErrorText(a) + ")"
                             : "the direct demux ended (" + AvErrorText(b) + ")") +
                      " while the other went on";
      }
      break;
    }
    std::string what = PacketDifference(ours.Get(), theirs.Get());
    if (!what.empty()) {
      *difference = "packet " + std::to_string(compared) + ": " + what;
      break;
    }
    // Only identical packets are counted, and onPacket gets the count after the increment, so the
    // first call receives 1.
    ++compared;
    onPacket(compared);
  }
  return compared;
}

// Both demuxes must have found the same container with the same number of streams.
std::string FormatDifference(const AVFormatContext* ours, const AVFormatContext* direct) {
  // Only the container name and stream count are compared here. Stream parameters are left to the
  // packet comparison.
  if (std::strcmp(ours->iformat->name, direct->iformat->name) == 0 &&
      ours->nb_streams == direct->nb_streams) {
    return {};
  }
  return std::string("format ") + ours->iformat->name + " with " +
         Count(ours->nb_streams, "stream", "streams") + " vs " + direct->iformat->name + " with " +
         Count(direct->nb_streams, "stream", "streams");
}

// --compare: every packet from the start.
void CompareEveryPacket(const ProbeOptions& options, Demuxer& ours, Demuxer& direct,
                        const AvioBridge& bridge, int64_t size, ProbeOutcome* outcome) {
  // The total is the file size in bytes and each update reports bridge.Reached(), so the bar
  // tracks bytes read through the filter rather than packets.
  ProgressBar progress("compare", size);
  int64_t compared = ComparePackets(ours, direct, 0, &outcome->difference,
                                    [&](int64_t) { progress.Update(bridge.Reached()); });
  progress.Finish();
  bridge.ThrowIfFailed();
  // On a difference, compared stays false and nothing is printed here; the caller prints the
  // difference.
  if (!outcome->difference.empty()) return;
  outcome->compared = true;
  outcome->comparedPackets = compared;
  if (!options.json) {
    std::printf(
        "compare:  identical: all %s match the direct demux (stream, pts, dts, flags, "
        "size, bytes)\n",
        Count(compared, "packet", "packets").c_str());
  }
}

// --seek N: both demuxes seek to the same N evenly spread times; after each the next
// packetsPerSeek packets are compared. Stops at the first difference.
void CompareAfterSeeks(const ProbeOptions& options, Demuxer& ours, Demuxer& direct,
                       const AvioBridge& bridge, double duration, ProbeOutcome* outcome) {
  std::string& difference = outcome->difference;
  // seeksAsked is set even when the seeks are skipped, so the JSON still carries a seeks array
  // next to seek_skipped.
  outcome->seeksAsked = options.seeks > 0;
  if (options.seeks > 0 && difference.empty() && duration <= 0) {
    outcome->seekSkipped = "the duration is unknown";
    if (!options.json) std::printf("seek:     skipped, the duration is unknown\n");
  }
  ProgressBar progress("seek", static_cast<int64_t>(options.seeks) * options.packetsPerSeek);
  for (int i = 1; i <= options.seeks && difference.empty() && duration > 0; ++i) {
    // Seek points divide the duration into seeks+1 equal parts, so neither 0 nor the end is
    // chosen. Example: duration 3 s with 3 seeks gives 0.75, 1.5 and 2.25 s.
    double at = duration * i / (options.seeks + 1);
    int a = ours.SeekTo(at);
    int b = direct.SeekTo(at);
    bridge.ThrowIfFailed();
    // Both refusing counts as agreement. Packets are then compared from wherever each demuxer
    // stands, and the seek is recorded as refused.
    if ((a < 0) != (b < 0)) {
      difference = "seek to " + std::to_string(at) + " s: " +
                   (a < 0 ? "failed through the filter (" + AvErrorText(a) + ")"
                          : "failed directly (" + AvErrorText(b) + ")");
      break;
    }
    // Offsets the bar so it runs across all seeks. For seek 2 with 64 packets per seek it starts
    // at 64.
    const int64_t before = static_cast<int64_t>(i - 1) * options.packetsPerSeek;
    int64_t compared = ComparePackets(ours, direct, options.packetsPerSeek, &difference,
                                      [&](int64_t done) { progress.Update(before + done); });
    bridge.ThrowIfFailed();
    if (!difference.empty()) {
      difference = "after the seek to " + std::to_string(at) + " s, " + difference;
      break;
    }
    // compared can be below packetsPerSeek when both demuxes end early.
    outcome->seeks.push_back(ProbeOutcome::Seek{at, compared, a < 0});
    if (!options.json) {
      // Erases the bar before printing, so the text line does not land on top of it.
      progress.Finish();
      std::printf("seek %d/%d: to %.3f s, the next %s identical%s\n", i, options.seeks, at,
                  Count(compared, "packet", "packets").c_str(),
                  a < 0 ? " (both refused the seek)" : "");
      std::fflush(stdout);
    }
  }
  progress.Finish();
}

}  // namespace

void CompareWithDirectDemux(const ProbeOptions& options, ByteReader& reader,
                            const AVFormatContext* context, ProbeOutcome* outcome) {
  AvioBridge bridge(&reader);
  // The second demux through the filter reads the same reader again from the start; passing
  // nullptr makes the direct demuxer read the file itself.
  std::unique_ptr<Demuxer> ours = OpenDemuxer(options.file, bridge);
  Demuxer direct(options.file, nullptr);
  outcome->difference = FormatDifference(ours->Context(), direct.Context());
  // A format difference skips this pass, and it also skips the seek pass, whose loop needs an
  // empty difference.
  if (options.compare && outcome->difference.empty()) {
    CompareEveryPacket(options, *ours, direct, bridge, reader.Size(), outcome);
  }
  // The duration comes from the first demux, in AV_TIME_BASE units: 3000000 becomes 3.0 s. An
  // unknown duration becomes 0, which skips the seeks.
  const double duration = context->duration != AV_NOPTS_VALUE
                              ? context->duration / static_cast<double>(AV_TIME_BASE)
                              : 0.0;
  CompareAfterSeeks(options, *ours, direct, bridge, duration, outcome);
  if (!outcome->difference.empty() && !options.json) {
    std::printf("compare:  DIFFERENT: %s\n", outcome->difference.c_str());
  }
}

}  // namespace streampull_tool
