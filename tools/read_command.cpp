#include "read_command.h"

#include <chrono>
#include <cstdio>
#include <memory>

#include "exit_codes.h"
#include "progress_bar.h"
#include "queued_byte_reader.h"
#include "sha256.h"
#include "sync_byte_reader.h"

int RunRead(const ReadOptions& options) {
  const uint64_t fileSize = CheckInputFile(options.file);
  ComRef<IStream> stream = OpenFileStream(options.file);
  FilterConnection connection(options.connection, stream.Get(), options.file);
  const ALLOCATOR_PROPERTIES& granted = connection.Granted();
  int32_t blockSize = granted.cbBuffer / granted.cbAlign * granted.cbAlign;

  std::unique_ptr<ByteReader> reader;
  if (options.sync) {
    reader = std::make_unique<SyncByteReader>(connection.Reader(), connection.Length(), blockSize);
  } else {
    reader = std::make_unique<QueuedByteReader>(connection.Reader(), connection.Allocator(),
                                                connection.Length(), blockSize, granted.cbAlign,
                                                granted.cBuffers);
  }

  Sha256 hash;
  ProgressBar progress("read", reader->Size());
  auto started = std::chrono::steady_clock::now();
  int64_t total = 0;
  for (int64_t index = 0; index < reader->BlockCount(); ++index) {
    int32_t length = 0;
    const uint8_t* bytes = reader->Block(index, &length);
    hash.Update(bytes, static_cast<size_t>(length));
    total += length;
    progress.Update(total);
  }
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  reader.reset();
  progress.Finish();
  std::string digest = hash.FinishHex();

  std::printf("%s  %s\n", digest.c_str(), options.file.c_str());
  std::printf("size:   %lld bytes\n", static_cast<long long>(total));
  std::printf(
      "speed:  %.1f MiB/s through the filter, hashing included (%s reads, %ld samples of %ld "
      "bytes)\n",
      seconds > 0 ? total / seconds / (1024.0 * 1024.0) : 0.0,
      options.sync ? "synchronous" : "queued", static_cast<long>(granted.cBuffers),
      static_cast<long>(blockSize));

  uint64_t directSize = 0;
  std::string direct = Sha256OfFile(options.file, &directSize);
  if (direct != digest || directSize != static_cast<uint64_t>(total) || directSize != fileSize) {
    std::printf("direct: DIFFERENT: the file read directly has %llu bytes, SHA-256 %s\n",
                static_cast<unsigned long long>(directSize), direct.c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "streampull: the bytes read through the filter differ from the file\n");
    return kExitDifferent;
  }
  std::printf("direct: identical (same size and SHA-256 as the file read directly)\n");
  return kExitOk;
}
