#include "probe_command.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include "avio_bridge.h"
#include "demuxer.h"
#include "exit_codes.h"
#include "probe_json.h"
#include "progress_bar.h"
#include "queued_byte_reader.h"
#include "sha256.h"
#include "sync_byte_reader.h"
#include "text_format.h"

namespace {

struct PacketRef {
  PacketRef() : packet(av_packet_alloc()) {
    if (!packet) throw std::bad_alloc();
  }
  ~PacketRef() { av_packet_free(&packet); }
  PacketRef(const PacketRef&) = delete;
  PacketRef& operator=(const PacketRef&) = delete;
  AVPacket* packet;
};

std::string ErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof(text));
  return text;
}

std::string TimestampText(int64_t value) {
  return value == AV_NOPTS_VALUE ? "none" : std::to_string(value);
}

// Where two packets differ, in words; empty when they are identical.
std::string PacketDifference(const AVPacket* a, const AVPacket* b) {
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
  PacketRef ours;
  PacketRef theirs;
  int64_t compared = 0;
  while (limit == 0 || compared < limit) {
    int a = filtered.Next(ours.packet);
    int b = direct.Next(theirs.packet);
    if (a < 0 || b < 0) {
      if ((a < 0) != (b < 0)) {
        *difference = "packet " + std::to_string(compared) + ": " +
                      (a < 0 ? "the filter's demux ended (" + ErrorText(a) + ")"
                             : "the direct demux ended (" + ErrorText(b) + ")") +
                      " while the other went on";
      }
      break;
    }
    std::string what = PacketDifference(ours.packet, theirs.packet);
    if (!what.empty()) {
      *difference = "packet " + std::to_string(compared) + ": " + what;
      break;
    }
    ++compared;
    onPacket(compared);
  }
  return compared;
}

void PrintSummary(const AVFormatContext* context, int64_t fileSize) {
  std::printf("format:   %s (%s)\n", context->iformat->name,
              context->iformat->long_name ? context->iformat->long_name : "");
  if (context->duration != AV_NOPTS_VALUE) {
    std::printf("duration: %.3f s\n", context->duration / static_cast<double>(AV_TIME_BASE));
  } else {
    std::printf("duration: unknown\n");
  }
  if (context->bit_rate > 0) {
    std::printf("bit rate: %" PRId64 " kb/s\n", static_cast<int64_t>(context->bit_rate / 1000));
  } else {
    std::printf("bit rate: unknown\n");
  }
  std::printf("size:     %s\n", FileSizeText(fileSize).c_str());
}

void PrintStream(const AVStream* stream, int64_t packets) {
  const AVCodecParameters* codec = stream->codecpar;
  const char* kind = av_get_media_type_string(codec->codec_type);
  std::printf("stream %d: %s %s", stream->index, kind ? kind : "unknown",
              avcodec_get_name(codec->codec_id));
  if (codec->codec_type == AVMEDIA_TYPE_VIDEO) {
    std::printf(", %dx%d", codec->width, codec->height);
    AVRational rate = stream->avg_frame_rate.num ? stream->avg_frame_rate : stream->r_frame_rate;
    if (rate.num && rate.den) std::printf(", %.3g fps", av_q2d(rate));
  } else if (codec->codec_type == AVMEDIA_TYPE_AUDIO) {
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 24, 100)
    int channels = codec->ch_layout.nb_channels;
#else
    int channels = codec->channels;
#endif
    std::printf(", %d Hz, %s", codec->sample_rate, Count(channels, "channel", "channels").c_str());
  }
  std::printf(", %s\n", Count(packets, "packet", "packets").c_str());
}

// Signs that the file ends early or is damaged, beyond what av_read_frame reports.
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

// --compare and --seek: a second pair of contexts, through the filter again (the reader
// starts over at the beginning) and libavformat reading the file itself, compared packet
// by packet from the start and after each seek. Prints each outcome unless --json.
void Compare(const ProbeOptions& options, ByteReader& reader, const AVFormatContext* context,
             ProbeOutcome* outcome) {
  AvioBridge compareBridge(&reader);
  auto rethrowCompareFailure = [&compareBridge]() {
    if (!compareBridge.Failure().empty()) {
      throw ToolFailure(compareBridge.FailureCode(), compareBridge.Failure());
    }
  };
  std::unique_ptr<Demuxer> ours;
  try {
    ours = std::make_unique<Demuxer>(options.file, compareBridge.Context());
  } catch (const ToolFailure&) {
    rethrowCompareFailure();
    throw;
  }
  Demuxer direct(options.file, nullptr);
  std::string& difference = outcome->difference;
  if (std::strcmp(ours->Context()->iformat->name, direct.Context()->iformat->name) != 0 ||
      ours->Context()->nb_streams != direct.Context()->nb_streams) {
    difference = std::string("format ") + ours->Context()->iformat->name + " with " +
                 Count(ours->Context()->nb_streams, "stream", "streams") + " vs " +
                 direct.Context()->iformat->name + " with " +
                 Count(direct.Context()->nb_streams, "stream", "streams");
  }
  if (options.compare && difference.empty()) {
    ProgressBar progress("compare", reader.Size());
    int64_t compared = ComparePackets(*ours, direct, 0, &difference,
                                      [&](int64_t) { progress.Update(compareBridge.Reached()); });
    progress.Finish();
    rethrowCompareFailure();
    if (difference.empty()) {
      outcome->compared = true;
      outcome->comparedPackets = compared;
      if (!options.json) {
        std::printf(
            "compare:  identical: all %s match the direct demux (stream, pts, dts, flags, "
            "size, bytes)\n",
            Count(compared, "packet", "packets").c_str());
      }
    }
  }
  const double duration = context->duration != AV_NOPTS_VALUE
                              ? context->duration / static_cast<double>(AV_TIME_BASE)
                              : 0.0;
  outcome->seeksAsked = options.seeks > 0;
  if (options.seeks > 0 && difference.empty() && duration <= 0) {
    outcome->seekSkipped = "the duration is unknown";
    if (!options.json) std::printf("seek:     skipped, the duration is unknown\n");
  }
  ProgressBar progress("seek", static_cast<int64_t>(options.seeks) * options.packetsPerSeek);
  for (int i = 1; i <= options.seeks && difference.empty() && duration > 0; ++i) {
    double at = duration * i / (options.seeks + 1);
    int a = ours->SeekTo(at);
    int b = direct.SeekTo(at);
    rethrowCompareFailure();
    if ((a < 0) != (b < 0)) {
      difference = "seek to " + std::to_string(at) + " s: " +
                   (a < 0 ? "failed through the filter (" + ErrorText(a) + ")"
                          : "failed directly (" + ErrorText(b) + ")");
      break;
    }
    const int64_t before = static_cast<int64_t>(i - 1) * options.packetsPerSeek;
    int64_t compared = ComparePackets(*ours, direct, options.packetsPerSeek, &difference,
                                      [&](int64_t done) { progress.Update(before + done); });
    rethrowCompareFailure();
    if (!difference.empty()) {
      difference = "after the seek to " + std::to_string(at) + " s, " + difference;
      break;
    }
    outcome->seeks.push_back(ProbeOutcome::Seek{at, compared, a < 0});
    if (!options.json) {
      progress.Finish();
      std::printf("seek %d/%d: to %.3f s, the next %s identical%s\n", i, options.seeks, at,
                  Count(compared, "packet", "packets").c_str(),
                  a < 0 ? " (both refused the seek)" : "");
      std::fflush(stdout);
    }
  }
  progress.Finish();
  if (!difference.empty() && !options.json) {
    std::printf("compare:  DIFFERENT: %s\n", difference.c_str());
  }
}

}  // namespace

int RunProbe(const ProbeOptions& options) {
  AvLogSink::Install(options.verbose);
  const uint64_t fileSize = CheckInputFile(options.file);
  ComRef<IStream> stream = OpenFileStream(options.file);
  FilterConnection connection(options.connection, stream.Get(), options.file);
  const ALLOCATOR_PROPERTIES& granted = connection.Granted();
  int32_t blockSize = granted.cbBuffer / granted.cbAlign * granted.cbAlign;

  std::unique_ptr<ByteReader> reader;
  if (options.queued) {
    reader = std::make_unique<QueuedByteReader>(connection.Reader(), connection.Allocator(),
                                                connection.Length(), blockSize, granted.cbAlign,
                                                granted.cBuffers);
  } else {
    reader = std::make_unique<SyncByteReader>(connection.Reader(), connection.Length(), blockSize);
  }
  AvioBridge bridge(reader.get());
  auto rethrowReadFailure = [&bridge]() {
    if (!bridge.Failure().empty()) throw ToolFailure(bridge.FailureCode(), bridge.Failure());
  };

  std::unique_ptr<Demuxer> filtered;
  try {
    filtered = std::make_unique<Demuxer>(options.file, bridge.Context());
  } catch (const ToolFailure&) {
    rethrowReadFailure();
    throw;
  }
  AVFormatContext* context = filtered->Context();
  filtered->ClearLog();

  ProbeOutcome outcome;
  outcome.file = options.file;
  outcome.fileSize = static_cast<int64_t>(fileSize);
  outcome.reads = options.queued ? "queued" : "synchronous";
  outcome.route = connection.Route();
  if (!options.json) {
    PrintSummary(context, outcome.fileSize);
    std::printf("reads:    %s through the filter's IAsyncReader (%s)\n",
                options.queued ? "queued (Request/WaitForNext)" : "synchronous (SyncRead)",
                outcome.route.c_str());
    std::fflush(stdout);
  }

  // Every packet through the filter: counts, one digest, and where the packets end.
  outcome.streamPackets.assign(context->nb_streams, 0);
  Sha256 digest;
  PacketRef packet;
  int64_t corrupt = 0;
  double demuxedEnd = -1;
  int endStatus = 0;
  {
    ProgressBar progress("probe", reader->Size());
    while ((endStatus = filtered->Next(packet.packet)) >= 0) {
      AVPacket* p = packet.packet;
      ++outcome.packets;
      if (p->stream_index >= 0 && p->stream_index < static_cast<int>(context->nb_streams)) {
        ++outcome.streamPackets[p->stream_index];
        const AVStream* s = context->streams[p->stream_index];
        int64_t at = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
        if (at != AV_NOPTS_VALUE) {
          int64_t start = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
          double end = (at - start + std::max<int64_t>(p->duration, 0)) * av_q2d(s->time_base);
          demuxedEnd = std::max(demuxedEnd, end);
        }
      }
      if (p->flags & AV_PKT_FLAG_CORRUPT) ++corrupt;
      if (p->size > 0) digest.Update(p->data, static_cast<size_t>(p->size));
      progress.Update(bridge.Reached());
    }
  }
  rethrowReadFailure();
  outcome.packetDigest = digest.FinishHex();
  if (!options.json) {
    for (unsigned i = 0; i < context->nb_streams; ++i) {
      PrintStream(context->streams[i], outcome.streamPackets[i]);
    }
    std::printf("packets:  %" PRId64 ", SHA-256 of all packet data %s\n", outcome.packets,
                outcome.packetDigest.c_str());
  }

  // Damage: a read error, errors libavformat logged, corrupt packets, or a file that
  // ends before what its container states.
  if (endStatus != AVERROR_EOF) {
    outcome.damage = "demuxing stopped with an error: " + ErrorText(endStatus);
  } else if (filtered->Log().Errors() > 0) {
    outcome.damage = "libavformat reported: " + filtered->Log().First();
  } else if (corrupt > 0) {
    outcome.damage = Count(corrupt, "packet", "packets") + " marked corrupt";
  } else {
    outcome.damage = TruncationEvidence(context, *reader, demuxedEnd);
  }
  rethrowReadFailure();

  if (options.compare || options.seeks > 0) {
    Compare(options, *reader, context, &outcome);
  }
  if (options.json) {
    WriteOut(ProbeDocument(context, outcome)
                 .dump(4, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
             "\n");
  }
  std::fflush(stdout);
  if (!outcome.difference.empty()) {
    std::fprintf(stderr,
                 "streampull: the packets demuxed through the filter differ from the direct "
                 "demux of %s\n",
                 options.file.c_str());
    return kExitDifferent;
  }
  if (!outcome.damage.empty()) {
    std::fprintf(stderr, "streampull: %s is truncated or damaged: %s\n", options.file.c_str(),
                 outcome.damage.c_str());
    return kExitTruncated;
  }
  return kExitOk;
}
