// ReleaseProbeStream: a ScriptedStream that runs a hook inside the Release that gives back
// the last reference other than the test's own (the count falls back to 1): the moment
// at which a holder such as the filter lets go of the stream for good.
//
// Lifetime and threading as ScriptedStream; the hook is set before the stream is handed
// out and runs on the releasing thread.
#pragma once

#include <functional>

#include "support/scripted_stream.h"

namespace streampull {

class ReleaseProbeStream : public ScriptedStream {
 public:
  explicit ReleaseProbeStream(size_t size) : ScriptedStream(size) {}

  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = ScriptedStream::Release();
    if (left == 1 && onLastForeignRelease) onLastForeignRelease();
    return left;
  }

  std::function<void()> onLastForeignRelease;
};

}  // namespace streampull
