// Demuxer: one libavformat demuxing context over a file, either through a caller's
// AVIOContext (the filter, or memory) or through libavformat's own file access (the
// direct reference). Owns the AVFormatContext (not a caller's AVIOContext) and a log
// sink that collects the errors libavformat reports while this context works.
// Not thread-safe.
#pragma once

#include <memory>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "av_log_sink.h"

namespace streampull_tool {

class AvioBridge;

class Demuxer {
 public:
  // Opens and probes the stream (avformat_open_input, avformat_find_stream_info).
  // `io` null: libavformat opens `path` itself. `path` also names the input for format
  // probing, so both kinds of context probe alike. Throws ToolFailure(kExitNotMedia).
  Demuxer(const std::string& path, AVIOContext* io);
  ~Demuxer();
  Demuxer(const Demuxer&) = delete;
  Demuxer& operator=(const Demuxer&) = delete;

  AVFormatContext* Context() const { return context; }
  const AvLogSink& Log() const { return log; }
  // Forgets what was logged so far (so that demux errors are told apart from probing's).
  void ClearLog() { log = AvLogSink(); }

  // av_read_frame into `packet` (which is unreferenced first).
  int Next(AVPacket* packet);
  // Seeks every stream to the key frame at or before `seconds` from the start.
  int SeekTo(double seconds);

 private:
  AVFormatContext* context = nullptr;
  AvLogSink log;
};

// A demuxer over `bridge`'s reads. When opening fails because a read failed, the read's
// own failure is thrown (it says more than "not media").
std::unique_ptr<Demuxer> OpenDemuxer(const std::string& path, AvioBridge& bridge);

// libavformat's words for one of its error codes.
std::string AvErrorText(int code);

}  // namespace streampull_tool
