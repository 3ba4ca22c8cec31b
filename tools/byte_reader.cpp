/*
 * Copies a byte range by walking the blocks that Block hands out, so a reader need only serve
 * whole blocks.
 */
#include "byte_reader.h"

#include <algorithm>
#include <cstring>

namespace streampull_tool {

int32_t ByteReader::ReadAt(int64_t position, uint8_t* buffer, int32_t count) {
  int32_t copied = 0;
  while (copied < count && position < size) {
    int64_t index = position / blockSize;
    int32_t length = 0;
    const uint8_t* bytes = Block(index, &length);
    // With blockSize 4096, position 5000 is block 1 at offset 904.
    int32_t offset = static_cast<int32_t>(position - index * blockSize);
    if (offset >= length) break;
    int32_t chunk = std::min(count - copied, length - offset);
    std::memcpy(buffer + copied, bytes + offset, static_cast<size_t>(chunk));
    copied += chunk;
    position += chunk;
  }
  return copied;
}

}  // namespace streampull_tool
