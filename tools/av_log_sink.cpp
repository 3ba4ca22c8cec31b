/*
 * Install points libavutil's logging here, and Callback counts each error-level message for the
 * sink a Scope has made active and keeps the first as one line. Scope restores the previous sink
 * on exit, so scopes nest.
 */
#include "av_log_sink.h"

#include <cstdarg>
#include <cstdio>

extern "C" {
#include <libavutil/log.h>
}

namespace streampull_tool {

namespace {

AvLogSink* activeSink = nullptr;
bool verboseLog = false;

}  // namespace

void AvLogSink::Install(bool verbose) {
  verboseLog = verbose;
  av_log_set_callback(&AvLogSink::Callback);
}

AvLogSink::Scope::Scope(AvLogSink* sink) : previous(activeSink) { activeSink = sink; }

AvLogSink::Scope::~Scope() { activeSink = previous; }

void AvLogSink::Callback(void* context, int level, const char* format, va_list arguments) {
  if (verboseLog) {
    va_list copy;
    // The default printer consumes its va_list, so it gets a copy and the formatting below can
    // still read the arguments.
    va_copy(copy, arguments);
    av_log_default_callback(context, level, format, copy);
    va_end(copy);
  }
  if (level > AV_LOG_ERROR || !activeSink) return;
  ++activeSink->errors;
  if (activeSink->first.empty()) {
    char line[512];
    int prefix = 0;  // no "[demuxer @ address]" in a one-line message
    av_log_format_line2(context, level, format, arguments, line, sizeof(line), &prefix);
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    activeSink->first = text;
  }
}

}  // namespace streampull_tool
