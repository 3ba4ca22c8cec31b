/*
 * Adapts a ByteReader to libavformat's read and seek callbacks, tracking the current position and
 * the furthest byte read. A ToolFailure thrown by the reader is stored and turned into an I/O
 * error. Every later read then fails at once, until ThrowIfFailed rethrows the failure after
 * libavformat returns.
 */
#include "avio_bridge.h"

#include <new>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include "exit_codes.h"

namespace streampull_tool {

AvioBridge::AvioBridge(ByteReader* reader) : reader(reader) {
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
  // Write flag 0 and no write callback, so the context only reads; `this` comes back to Read and
  // Seek as the opaque pointer.
  if (buffer) context = avio_alloc_context(buffer, kBufferSize, 0, this, &Read, nullptr, &Seek);
  if (!context) {
    av_free(buffer);
    throw std::bad_alloc();
  }
}

AvioBridge::~AvioBridge() {
  av_freep(&context->buffer);
  avio_context_free(&context);
}

int AvioBridge::Read(void* opaque, uint8_t* buffer, int size) {
  auto* self = static_cast<AvioBridge*>(opaque);
  if (!self->failure.empty()) return AVERROR(EIO);
  try {
    int32_t got = self->reader->ReadAt(self->position, buffer, size);
    if (got <= 0) return AVERROR_EOF;
    self->position += got;
    if (self->position > self->reached) self->reached = self->position;
    return got;
  } catch (const ToolFailure& error) {
    self->failure = error.what();
    self->failureCode = error.Code();
    return AVERROR(EIO);
  }
}

int64_t AvioBridge::Seek(void* opaque, int64_t offset, int whence) {
  auto* self = static_cast<AvioBridge*>(opaque);
  int64_t base;
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
      return self->reader->Size();
    case SEEK_SET:
      base = 0;
      break;
    case SEEK_CUR:
      base = self->position;
      break;
    case SEEK_END:
      base = self->reader->Size();
      break;
    default:
      return AVERROR(EINVAL);
  }
  // Positions past the end are accepted, and Read then gets 0 from ReadAt and reports end of file.
  // For example, size 1000 with SEEK_END and offset -100 gives 900.
  if (base + offset < 0) return AVERROR(EINVAL);
  self->position = base + offset;
  return self->position;
}

void AvioBridge::ThrowIfFailed() const {
  if (!failure.empty()) throw ToolFailure(failureCode, failure);
}

}  // namespace streampull_tool
