// QueuedByteReader: reads ahead through IAsyncReader::Request / WaitForNext, the way a
// splitter pulls a stream: up to as many blocks as the allocator has samples are
// queued in stream order, each block one sample, and completed blocks are collected in
// the order they were requested. A block outside the queued window (a seek) flushes
// the queue (BeginFlush, collect every sample, EndFlush) and starts again there.
//
// Holds the reader and the allocator without references (the FilterConnection owns
// them) and every sample it took from the allocator until it gives it back; the
// destructor flushes and gives every sample back. Not thread-safe.
#pragma once

#include <strmif.h>
#include <windows.h>

#include <deque>

#include "byte_reader.h"
#include "foundation/com_ptr.h"

namespace streampull_tool {

using streampull::ComPtr;

class QueuedByteReader : public ByteReader {
 public:
  // `blockSize` must not exceed the allocator's buffer size; `depth` is the number of
  // samples the allocator holds (the most this reader keeps out at once).
  QueuedByteReader(IAsyncReader* reader, IMemAllocator* allocator, int64_t size, int32_t blockSize,
                   int32_t alignment, int32_t depth);
  ~QueuedByteReader() override;

  const uint8_t* Block(int64_t index, int32_t* length) override;

 private:
  void RequestAhead();
  void Flush();
  void GiveBackCurrent();

  IAsyncReader* reader;
  IMemAllocator* allocator;
  const int32_t alignment;
  const int32_t depth;
  std::deque<int64_t> queued;    // blocks requested and not collected, in order
  int64_t nextRequest = 0;       // the block after the last one requested
  ComPtr<IMediaSample> current;  // the collected block handed out last
  int64_t currentIndex = -1;
  int32_t currentLength = 0;
};

}  // namespace streampull_tool
