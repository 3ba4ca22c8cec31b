// SyncByteReader: reads through IAsyncReader::SyncRead on the caller's thread, into a
// buffer of its own for whole blocks and straight into the caller's buffer for ranges.
// Holds the reader without a reference (the FilterConnection owns it). Not thread-safe.
#pragma once

#include <strmif.h>
#include <windows.h>

#include <vector>

#include "byte_reader.h"

namespace streampull_tool {

class SyncByteReader : public ByteReader {
 public:
  SyncByteReader(IAsyncReader* reader, int64_t size, int32_t blockSize);

  const uint8_t* Block(int64_t index, int32_t* length) override;
  int32_t ReadAt(int64_t position, uint8_t* buffer, int32_t count) override;

 private:
  IAsyncReader* reader;
  std::vector<uint8_t> buffer;
};

}  // namespace streampull_tool
