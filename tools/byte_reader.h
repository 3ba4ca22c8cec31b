// ByteReader: how the tool's commands read the bytes a filter serves. The stream is
// cut into blocks of one sample size; a reader hands out one block at a time, or
// copies any byte range (which libavformat's I/O callbacks need). Implementations
// read through IAsyncReader synchronously or with queued requests.
// Read failures throw ToolFailure(kExitModuleFailure). Not thread-safe.
#pragma once

#include <cstdint>

namespace streampull_tool {

class ByteReader {
 public:
  ByteReader(int64_t size, int32_t blockSize) : size(size), blockSize(blockSize) {}
  virtual ~ByteReader() = default;
  ByteReader(const ByteReader&) = delete;
  ByteReader& operator=(const ByteReader&) = delete;

  int64_t Size() const { return size; }
  int32_t BlockSize() const { return blockSize; }
  int64_t BlockCount() const { return (size + blockSize - 1) / blockSize; }

  // The bytes of block `index` (BlockSize() of them, fewer for the last block), valid
  // until the next call on this reader. *length receives their number.
  virtual const uint8_t* Block(int64_t index, int32_t* length) = 0;

  // Copies up to `count` bytes from `position`; returns how many (0 at or past the end).
  virtual int32_t ReadAt(int64_t position, uint8_t* buffer, int32_t count);

 private:
  const int64_t size;
  const int32_t blockSize;
};

}  // namespace streampull_tool
