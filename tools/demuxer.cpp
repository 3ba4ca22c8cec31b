/*
 * Wraps an AVFormatContext, and opening it probes the input and turns libavformat failures into
 * ToolFailure messages. The message prefers the first logged error over the bare error text. Every
 * call into libavformat runs under a Scope on the demuxer's own sink, so its logging lands there.
 */
#include "demuxer.h"

extern "C" {
#include <libavutil/error.h>
}

#include "avio_bridge.h"
#include "exit_codes.h"

namespace streampull_tool {

std::string AvErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof(text));
  return text;
}

std::unique_ptr<Demuxer> OpenDemuxer(const std::string& path, AvioBridge& bridge) {
  try {
    return std::make_unique<Demuxer>(path, bridge.Context());
  } catch (const ToolFailure&) {
    // When a read failed underneath, that failure is thrown instead; otherwise the original
    // ToolFailure is rethrown.
    bridge.ThrowIfFailed();
    throw;
  }
}

Demuxer::Demuxer(const std::string& path, AVIOContext* io) {
  AvLogSink::Scope scope(&log);
  context = avformat_alloc_context();
  if (!context) throw ToolFailure(kExitModuleFailure, "out of memory");
  if (io) {
    context->pb = io;
    // The flag tells libavformat that the AVIOContext belongs to the caller, so closing the input
    // leaves it alone.
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
  }
  int status = avformat_open_input(&context, path.c_str(), nullptr, nullptr);
  if (status < 0) {
    context = nullptr;  // freed by avformat_open_input
    std::string detail = log.First().empty() ? AvErrorText(status) : log.First();
    throw ToolFailure(kExitNotMedia, "libavformat does not recognise " + path + ": " + detail);
  }
  status = avformat_find_stream_info(context, nullptr);
  if (status < 0) {
    std::string detail = log.First().empty() ? AvErrorText(status) : log.First();
    avformat_close_input(&context);
    throw ToolFailure(kExitNotMedia,
                      "libavformat cannot read the streams of " + path + ": " + detail);
  }
}

Demuxer::~Demuxer() {
  AvLogSink::Scope scope(&log);
  avformat_close_input(&context);
}

int Demuxer::Next(AVPacket* packet) {
  AvLogSink::Scope scope(&log);
  av_packet_unref(packet);
  return av_read_frame(context, packet);
}

int Demuxer::SeekTo(double seconds) {
  AvLogSink::Scope scope(&log);
  int64_t start = context->start_time == AV_NOPTS_VALUE ? 0 : context->start_time;
  // Example: start_time 1400000 (1.4 s) and seconds 2.5 give a target of 3900000 in AV_TIME_BASE
  // units.
  int64_t target = start + static_cast<int64_t>(seconds * AV_TIME_BASE);
  return av_seek_frame(context, -1, target, AVSEEK_FLAG_BACKWARD);
}

}  // namespace streampull_tool
