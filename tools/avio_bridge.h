// AvioBridge: an AVIOContext whose read and seek callbacks are served by a ByteReader,
// so that libavformat pulls its bytes from wherever the reader gets them (through the
// filter's IAsyncReader, or straight from memory for comparison). AVSEEK_SIZE is
// answered with the reader's size, which for the filter is IAsyncReader::Length.
//
// Owns the AVIOContext and its buffer; holds the reader without owning it. A read
// failure (a ToolFailure from the reader) is kept and reported to libavformat as an
// I/O error, since exceptions must not cross libavformat's C frames. Not thread-safe.
#pragma once

#include <cstdint>
#include <string>

extern "C" {
#include <libavformat/avio.h>
}

#include "byte_reader.h"

namespace streampull_tool {

class AvioBridge {
 public:
  static constexpr int kBufferSize = 32768;  // what libavformat's own file protocol uses

  explicit AvioBridge(ByteReader* reader);
  ~AvioBridge();
  AvioBridge(const AvioBridge&) = delete;
  AvioBridge& operator=(const AvioBridge&) = delete;

  AVIOContext* Context() const { return context; }
  // The highest byte position read so far (for a progress bar).
  int64_t Reached() const { return reached; }
  // The first read failure, or empty.
  const std::string& Failure() const { return failure; }
  int FailureCode() const { return failureCode; }
  // Throws the first read failure as the ToolFailure it was; nothing when every read went
  // well. Call it after libavformat returns, since the failure could not cross its frames.
  void ThrowIfFailed() const;

 private:
  static int Read(void* opaque, uint8_t* buffer, int size);
  static int64_t Seek(void* opaque, int64_t offset, int whence);

  ByteReader* reader;
  AVIOContext* context = nullptr;
  int64_t position = 0;
  int64_t reached = 0;
  std::string failure;
  int failureCode = 0;
};

}  // namespace streampull_tool
