/*
 * Runs the probe command: checks the file, opens it as an IStream, connects it to the filter
 * through FilterConnection and hands a ByteReader over it to libavformat through an AvioBridge.
 * Every packet is demuxed once, counted per stream and hashed into one SHA-256, while the latest
 * packet end time is kept for TruncationEvidence. The damage check, an optional comparison with a
 * direct demux and the text or JSON output follow, and Verdict turns the findings into the exit
 * code.
 */
#include "probe_command.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "av_packet.h"
#include "avio_bridge.h"
#include "demuxer.h"
#include "exit_codes.h"
#include "probe_compare.h"
#include "probe_json.h"
#include "progress_bar.h"
#include "sha256.h"
#include "text_format.h"
#include "truncation_evidence.h"

namespace streampull_tool {

namespace {

// What demuxing every packet through the filter found besides the outcome's counts.
struct PacketScan {
  int endStatus = 0;       // av_read_frame's last answer (AVERROR_EOF at a clean end)
  int64_t corrupt = 0;     // packets marked corrupt
  double demuxedEnd = -1;  // where the packets end, in seconds (negative: no packet time)
};

void PrintSummary(const AVFormatContext* context, const ProbeOutcome& outcome, ReadMode mode) {
  std::printf("format:   %s (%s)\n", context->iformat->name,
              context->iformat->long_name ? context->iformat->long_name : "");
  if (context->duration != AV_NOPTS_VALUE) {
    // duration is in AV_TIME_BASE units, so 12345678 prints as 12.346 s.
    std::printf("duration: %.3f s\n", context->duration / static_cast<double>(AV_TIME_BASE));
  } else {
    std::printf("duration: unknown\n");
  }
  if (context->bit_rate > 0) {
    // Integer division truncates: a bit_rate of 1999999 prints as 1999 kb/s.
    std::printf("bit rate: %" PRId64 " kb/s\n", static_cast<int64_t>(context->bit_rate / 1000));
  } else {
    std::printf("bit rate: unknown\n");
  }
  std::printf("size:     %s\n", FileSizeText(outcome.fileSize).c_str());
  std::printf("reads:    %s through the filter's IAsyncReader (%s)\n",
              mode == ReadMode::kQueued ? "queued (Request/WaitForNext)" : "synchronous (SyncRead)",
              outcome.route.c_str());
  std::fflush(stdout);
}

void PrintStream(const AVStream* stream, int64_t packets) {
  const AVCodecParameters* codec = stream->codecpar;
  const char* kind = av_get_media_type_string(codec->codec_type);
  std::printf("stream %d: %s %s", stream->index, kind ? kind : "unknown",
              avcodec_get_name(codec->codec_id));
  if (codec->codec_type == AVMEDIA_TYPE_VIDEO) {
    std::printf(", %dx%d", codec->width, codec->height);
    // avg_frame_rate is used unless its numerator is zero, then r_frame_rate; a rate with a zero
    // numerator or denominator prints no fps.
    AVRational rate = stream->avg_frame_rate.num ? stream->avg_frame_rate : stream->r_frame_rate;
    if (rate.num && rate.den) std::printf(", %.3g fps", av_q2d(rate));
  } else if (codec->codec_type == AVMEDIA_TYPE_AUDIO) {
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 24, 100)
    // From libavutil 57.24.100 the count is taken from ch_layout; older versions have the channels
    // field.
    int channels = codec->ch_layout.nb_channels;
#else
    int channels = codec->channels;
#endif
    std::printf(", %d Hz, %s", codec->sample_rate, Count(channels, "channel", "channels").c_str());
  }
  std::printf(", %s\n", Count(packets, "packet", "packets").c_str());
}

void PrintPackets(const AVFormatContext* context, const ProbeOutcome& outcome) {
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    // streamPackets is sized to nb_streams by ScanEveryPacket, so this runs only after the scan.
    PrintStream(context->streams[i], outcome.streamPackets[i]);
  }
  std::printf("packets:  %" PRId64 ", SHA-256 of all packet data %s\n", outcome.packets,
              outcome.packetDigest.c_str());
}

// Every packet through the filter: the counts per stream and in all, one digest over
// all packet data, and where the packets end.
PacketScan ScanEveryPacket(Demuxer& filtered, const AvioBridge& bridge, int64_t size,
                           ProbeOutcome* outcome) {
  const AVFormatContext* context = filtered.Context();
  // One counter per stream, all zero; a packet whose stream_index is out of range still counts in
  // outcome->packets and the digest, but in no stream.
  outcome->streamPackets.assign(context->nb_streams, 0);
  PacketScan scan;
  Sha256 digest;
  AvPacket packet;
  ProgressBar progress("probe", size);
  // The loop stops at the first negative answer, kept in endStatus; DamageOf treats anything but
  // AVERROR_EOF as a demuxing error.
  while ((scan.endStatus = filtered.Next(packet.Get())) >= 0) {
    const AVPacket* p = packet.Get();
    ++outcome->packets;
    if (p->stream_index >= 0 && p->stream_index < static_cast<int>(context->nb_streams)) {
      ++outcome->streamPackets[p->stream_index];
      const AVStream* s = context->streams[p->stream_index];
      // pts is preferred and dts is the fallback; a packet with neither leaves demuxedEnd
      // unchanged.
      int64_t at = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
      if (at != AV_NOPTS_VALUE) {
        int64_t start = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
        // The end relative to the stream start, in seconds: at 90000, start 0, duration 3000, time
        // base 1/90000 gives 93000/90000 ≈ 1.033 s; a negative duration counts as zero.
        double end = (at - start + std::max<int64_t>(p->duration, 0)) * av_q2d(s->time_base);
        scan.demuxedEnd = std::max(scan.demuxedEnd, end);
      }
    }
    if (p->flags & AV_PKT_FLAG_CORRUPT) ++scan.corrupt;
    if (p->size > 0) digest.Update(p->data, static_cast<size_t>(p->size));
    // The bar follows the bytes the bridge has reached, out of the size passed in.
    progress.Update(bridge.Reached());
  }
  outcome->packetDigest = digest.FinishHex();
  return scan;
}

// Damage, in words, or empty: a read error, errors libavformat logged, corrupt packets,
// or a file that ends before what its container states.
std::string DamageOf(const Demuxer& filtered, const PacketScan& scan, ByteReader& reader) {
  // Checks run in order and only the first cause found is reported.
  if (scan.endStatus != AVERROR_EOF) {
    return "demuxing stopped with an error: " + AvErrorText(scan.endStatus);
  }
  if (filtered.Log().Errors() > 0) return "libavformat reported: " + filtered.Log().First();
  if (scan.corrupt > 0) return Count(scan.corrupt, "packet", "packets") + " marked corrupt";
  // Reached only when the demux ended cleanly; demuxedEnd is negative when no packet had a time,
  // and an empty answer means no damage.
  return TruncationEvidence(filtered.Context(), reader, scan.demuxedEnd);
}

// The exit code, with its reason on stderr.
int Verdict(const ProbeOptions& options, const ProbeOutcome& outcome) {
  // A difference from the direct demux takes precedence over damage, so a file that is both
  // differing and damaged exits with kExitDifferent.
  if (!outcome.difference.empty()) {
    ReportError("the packets demuxed through the filter differ from the direct demux of " +
                options.file);
    return kExitDifferent;
  }
  if (!outcome.damage.empty()) {
    ReportError(options.file + " is truncated or damaged: " + outcome.damage);
    return kExitTruncated;
  }
  return kExitOk;
}

}  // namespace

int RunProbe(const ProbeOptions& options) {
  // Installed before any demuxer is opened, so that the logging choice applies from the first
  // libavformat call.
  AvLogSink::Install(options.verbose);
  ProbeOutcome outcome;
  outcome.file = options.file;
  // A missing or empty file throws here, before any COM work or connection.
  outcome.fileSize = static_cast<int64_t>(CheckInputFile(options.file));
  ComPtr<IStream> stream = OpenFileStream(options.file);
  // The connection is declared before the reader, bridge and demuxer, so it is destroyed after
  // them, and every queued read is collected when the ByteReader goes first.
  FilterConnection connection(options.connection, stream.Get(), options.file);
  const ReadMode mode = options.queued ? ReadMode::kQueued : ReadMode::kSynchronous;
  std::unique_ptr<ByteReader> reader = connection.OpenReader(mode);
  outcome.reads = mode == ReadMode::kQueued ? "queued" : "synchronous";
  outcome.route = connection.Route();

  AvioBridge bridge(reader.get());
  std::unique_ptr<Demuxer> filtered = OpenDemuxer(options.file, bridge);
  // Log entries from opening are dropped, so the error count DamageOf checks covers only the
  // packet scan.
  filtered->ClearLog();
  const AVFormatContext* context = filtered->Context();
  if (!options.json) PrintSummary(context, outcome, mode);

  const PacketScan scan = ScanEveryPacket(*filtered, bridge, reader->Size(), &outcome);
  bridge.ThrowIfFailed();
  if (!options.json) PrintPackets(context, outcome);
  outcome.damage = DamageOf(*filtered, scan, *reader);

  // Runs for --compare or any --seek count above zero, on the same reader the scan used.
  if (options.compare || options.seeks > 0) {
    CompareWithDirectDemux(options, *reader, context, &outcome);
  }
  if (options.json) {
    // The whole document goes through one WriteOut, so a failed write throws OutputFailure;
    // invalid UTF-8 is replaced rather than making dump throw, and ensure_ascii false keeps
    // non-ASCII text as UTF-8.
    WriteOut(ProbeDocument(context, outcome)
                 .dump(4, ' ', /*ensure_ascii=*/false,
                       nlohmann::ordered_json::error_handler_t::replace) +
             "\n");
  }
  std::fflush(stdout);
  return Verdict(options, outcome);
}

}  // namespace streampull_tool
