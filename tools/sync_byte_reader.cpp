/*
 * Adapts an IAsyncReader to ByteReader with synchronous reads on the caller's thread. Block turns
 * a block index into a byte position and reads into one reused buffer, so each pointer it returns
 * holds its data only until the next Block call.
 */
#include "sync_byte_reader.h"

#include <algorithm>
#include <string>

#include "host_support.h"

namespace streampull_tool {

SyncByteReader::SyncByteReader(IAsyncReader* reader, int64_t size, int32_t blockSize)
    : ByteReader(size, blockSize), reader(reader) {}

const uint8_t* SyncByteReader::Block(int64_t index, int32_t* length) {
  // The buffer is allocated on first use, one block long.
  if (buffer.empty()) buffer.resize(static_cast<size_t>(BlockSize()));
  *length = ReadAt(index * BlockSize(), buffer.data(), BlockSize());
  return buffer.data();
}

int32_t SyncByteReader::ReadAt(int64_t position, uint8_t* target, int32_t count) {
  // Out-of-range positions or non-positive counts return 0 without calling SyncRead, so a block
  // past the end has length 0.
  if (position < 0 || position >= Size() || count <= 0) return 0;
  // SyncRead reports no byte count, so never ask for bytes past the end.
  int32_t length = static_cast<int32_t>(std::min<int64_t>(count, Size() - position));
  HRESULT status = reader->SyncRead(position, length, target);
  // Any status other than S_OK, including S_FALSE, throws.
  if (status != S_OK) {
    ThrowCallFailure("IAsyncReader::SyncRead of " + std::to_string(length) + " bytes at " +
                         std::to_string(position),
                     status);
  }
  return length;
}

}  // namespace streampull_tool
