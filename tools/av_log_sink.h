// AvLogSink: collects what libavformat logs at error level or worse while the sink is
// active, so that the tool can report a damaged file in one line instead of letting
// the library print to stderr. Messages of other levels are dropped unless verbose
// logging is on. One sink is active at a time (the tool demuxes on one thread).
#pragma once

#include <string>

namespace streampull_tool {

class AvLogSink {
 public:
  // Routes libavformat's log through the active sink; with `verbose` every message is
  // also printed as libavformat would print it.
  static void Install(bool verbose);

  int Errors() const { return errors; }
  const std::string& First() const { return first; }

  // Makes `sink` the active one for the scope's lifetime.
  class Scope {
   public:
    explicit Scope(AvLogSink* sink);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    AvLogSink* previous;
  };

 private:
  static void Callback(void* context, int level, const char* format, va_list arguments);

  int errors = 0;
  std::string first;
};

}  // namespace streampull_tool
