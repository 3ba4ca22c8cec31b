// StreamSourceHolder: holds the stream pull filter's ComStreamSource in a base class that
// is constructed before, and destroyed after, the reader filter base.
//
// The reader filter base owns the engine whose worker thread reads from this source. As
// a member of the derived filter the source would be destroyed first, while the worker
// might still be reading; as the first base class it outlives the whole reader filter
// base, so the engine has flushed and its worker has ended before the source (and the
// stream it holds) goes.
//
// Ownership: owns `source` by value; the source holds one reference on the loaded stream.
#pragma once

#include "reading/com_stream_source.h"

namespace streampull {

struct StreamSourceHolder {
  ComStreamSource source;
};

}  // namespace streampull
