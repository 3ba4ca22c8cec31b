// libavformat demuxing and whole-file reads through the filter, each next to the same
// work done without the filter in the same run.
//
// Demux: every packet of the largest generated clip, held in memory. The reference is
// an AVIOContext whose callbacks copy straight from that memory; the figures under test
// read the same bytes through the filter's IAsyncReader from a memory IStream, with
// synchronous reads (SyncRead) and with queued reads (Request/WaitForNext). Both sides
// use the same AVIOContext buffer size.
// Read: every byte of the same clip through the filter from a file IStream, 1 MiB
// samples, against reading the file directly with fread in 1 MiB chunks, into one buffer
// and into as many buffers as the queued reads keep in flight.
// The ratios at the end are the figures that matter (lower is better for time); with
// --benchmark_repetitions they are taken from the medians.
#include <benchmark/benchmark.h>
#include <shlwapi.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "avio_bridge.h"
#include "byte_reader.h"
#include "demuxer.h"
#include "filter_connection.h"
#include "ratio_report.h"

namespace {

using streampull::ComPtr;
using streampull_tool::AvioBridge;
using streampull_tool::ByteReader;
using streampull_tool::ConnectionOptions;
using streampull_tool::Demuxer;
using streampull_tool::FilterConnection;
using streampull_tool::ReadMode;
using streampull_tool::Widen;

constexpr int32_t kDemuxSample = 64 * 1024;
constexpr int32_t kReadSample = 1 << 20;
constexpr const char* kClip = "large.wav";

std::string MediaPath() {
  const char* dir = std::getenv("SP_MEDIA_DIR");
  return std::string(dir && *dir ? dir : SP_BENCH_MEDIA_DIR) + "/" + kClip;
}

// The clip's bytes, made with the media script when the build folder has none yet.
const std::vector<uint8_t>& ClipBytes() {
  static const std::vector<uint8_t> bytes = [] {
    std::string path = MediaPath();
    if (!std::ifstream(path)) {
      std::string command = std::string("bash ") + SP_BENCH_MEDIA_SCRIPT + " " +
                            path.substr(0, path.rfind('/')) + " " + kClip;
      if (std::system(command.c_str()) != 0) std::fprintf(stderr, "cannot make %s\n", kClip);
    }
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
  }();
  return bytes;
}

// The reference byte source: straight from memory.
class MemoryByteReader : public ByteReader {
 public:
  explicit MemoryByteReader(const std::vector<uint8_t>& bytes)
      : ByteReader(static_cast<int64_t>(bytes.size()), kDemuxSample), bytes(bytes) {}
  const uint8_t* Block(int64_t index, int32_t* length) override {
    int64_t start = index * BlockSize();
    *length = static_cast<int32_t>(std::min<int64_t>(BlockSize(), Size() - start));
    return bytes.data() + start;
  }
  int32_t ReadAt(int64_t position, uint8_t* buffer, int32_t count) override {
    if (position >= Size()) return 0;
    int32_t length = static_cast<int32_t>(std::min<int64_t>(count, Size() - position));
    std::memcpy(buffer, bytes.data() + position, static_cast<size_t>(length));
    return length;
  }

 private:
  const std::vector<uint8_t>& bytes;
};

// Demuxes every packet from `reader`; returns the number of packets.
int64_t DemuxAll(ByteReader* reader) {
  AvioBridge bridge(reader);
  Demuxer demuxer(kClip, bridge.Context());
  AVPacket* packet = av_packet_alloc();
  int64_t packets = 0;
  while (demuxer.Next(packet) >= 0) ++packets;
  av_packet_free(&packet);
  if (!bridge.Failure().empty()) std::fprintf(stderr, "%s\n", bridge.Failure().c_str());
  return packets;
}

void FinishCounters(benchmark::State& state, int64_t bytesPerIteration) {
  state.SetBytesProcessed(state.iterations() * bytesPerIteration);
}

void BM_DemuxMemoryDirect(benchmark::State& state) {
  const auto& bytes = ClipBytes();
  MemoryByteReader reader(bytes);
  for (auto _ : state) benchmark::DoNotOptimize(DemuxAll(&reader));
  FinishCounters(state, static_cast<int64_t>(bytes.size()));
}

// A filter over a memory IStream holding the clip, connected to the tool's pin.
struct MemoryFilter {
  explicit MemoryFilter(int32_t sampleSize) {
    const auto& bytes = ClipBytes();
    stream.Attach(SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size())));
    ConnectionOptions options;
    options.modulePath = SP_BENCH_MODULE;
    options.sampleSize = sampleSize;
    options.sampleCount = 4;
    connection = std::make_unique<FilterConnection>(options, stream.Get(), kClip);
  }
  ComPtr<IStream> stream;
  std::unique_ptr<FilterConnection> connection;
};

void BM_DemuxFilterSync(benchmark::State& state) {
  MemoryFilter filter(kDemuxSample);
  std::unique_ptr<ByteReader> reader = filter.connection->OpenReader(ReadMode::kSynchronous);
  for (auto _ : state) benchmark::DoNotOptimize(DemuxAll(reader.get()));
  FinishCounters(state, filter.connection->Length());
}

void BM_DemuxFilterQueued(benchmark::State& state) {
  MemoryFilter filter(kDemuxSample);
  std::unique_ptr<ByteReader> reader = filter.connection->OpenReader(ReadMode::kQueued);
  for (auto _ : state) benchmark::DoNotOptimize(DemuxAll(reader.get()));
  FinishCounters(state, filter.connection->Length());
}

void BM_ReadFileDirect(benchmark::State& state) {
  std::vector<uint8_t> buffer(kReadSample);
  int64_t size = static_cast<int64_t>(ClipBytes().size());
  for (auto _ : state) {
    std::FILE* file = std::fopen(MediaPath().c_str(), "rb");
    int64_t total = 0;
    size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
      benchmark::DoNotOptimize(buffer.data());
      total += static_cast<int64_t>(got);
    }
    std::fclose(file);
    if (total != size) state.SkipWithError("short direct read");
  }
  FinishCounters(state, size);
}

// The same reads into `samples` buffers in turn, as many as the queued reads below keep
// in flight: the reference with the same cache footprint. (Several 1 MiB buffers do not
// stay in a core's cache the way one does, whichever thread fills them.)
void BM_ReadFileDirectBuffers(benchmark::State& state) {
  const size_t count = static_cast<size_t>(state.range(0));
  std::vector<std::vector<uint8_t>> buffers(count, std::vector<uint8_t>(kReadSample, 1));
  int64_t size = static_cast<int64_t>(ClipBytes().size());
  for (auto _ : state) {
    std::FILE* file = std::fopen(MediaPath().c_str(), "rb");
    int64_t total = 0;
    size_t got;
    for (size_t index = 0;
         (got = std::fread(buffers[index % count].data(), 1, kReadSample, file)) > 0; ++index) {
      benchmark::DoNotOptimize(buffers[index % count].data());
      total += static_cast<int64_t>(got);
    }
    std::fclose(file);
    if (total != size) state.SkipWithError("short direct read");
  }
  FinishCounters(state, size);
}

// Every byte of the file through a filter over a file IStream, block by block.
void ReadThroughFilter(benchmark::State& state, bool queued, int32_t samples) {
  ClipBytes();  // makes sure the file exists
  std::basic_string<WCHAR> path = Widen(MediaPath());
  ComPtr<IStream> stream;
  SHCreateStreamOnFileEx(path.c_str(), STGM_READ, FILE_ATTRIBUTE_NORMAL, FALSE, nullptr,
                         stream.Receive());
  ConnectionOptions options;
  options.modulePath = SP_BENCH_MODULE;
  options.sampleSize = kReadSample;
  options.sampleCount = samples;
  FilterConnection connection(options, stream.Get(), kClip);
  for (auto _ : state) {
    std::unique_ptr<ByteReader> reader =
        connection.OpenReader(queued ? ReadMode::kQueued : ReadMode::kSynchronous);
    int64_t total = 0;
    for (int64_t index = 0; index < reader->BlockCount(); ++index) {
      int32_t length = 0;
      benchmark::DoNotOptimize(reader->Block(index, &length));
      total += length;
    }
    if (total != connection.Length()) state.SkipWithError("short read through the filter");
  }
  FinishCounters(state, connection.Length());
}

// Queued with the given number of samples in the allocator (the most reads in flight).
void BM_ReadFilterQueued(benchmark::State& state) {
  ReadThroughFilter(state, true, static_cast<int32_t>(state.range(0)));
}
void BM_ReadFilterSync(benchmark::State& state) { ReadThroughFilter(state, false, 1); }

BENCHMARK(BM_DemuxMemoryDirect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DemuxFilterSync)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DemuxFilterQueued)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadFileDirect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadFileDirectBuffers)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ReadFilterQueued)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ReadFilterSync)->Unit(benchmark::kMillisecond)->UseRealTime();

// Time of `name` over time of `reference` (both measured in real time); for reads also the
// speed ratio.
void PrintRatio(const RatioReporter& reporter, const std::string& name,
                const std::string& reference, const char* goal) {
  const RatioReporter::Figure* a = reporter.Find(name);
  const RatioReporter::Figure* b = reporter.Find(reference);
  if (!a || !b || b->Time() <= 0) return;
  std::printf(
      "time ratio %-22s / %-22s = %.3f  (speed %.3f of the reference; goal %s); "
      "CPU time of the calling thread %.3f\n",
      (name + "/real_time").c_str(), (reference + "/real_time").c_str(), a->Time() / b->Time(),
      b->Time() / a->Time(), goal, b->CpuTime() > 0 ? a->CpuTime() / b->CpuTime() : 0.0);
}

void PrintSummary(const RatioReporter& reporter) {
  PrintRatio(reporter, "BM_DemuxFilterSync", "BM_DemuxMemoryDirect", "time ratio <= 1.05");
  PrintRatio(reporter, "BM_DemuxFilterQueued", "BM_DemuxMemoryDirect", "reported");
  for (const char* samples : {"2", "4", "8"}) {
    const std::string name = std::string("BM_ReadFilterQueued/") + samples;
    const std::string buffers = std::string("BM_ReadFileDirectBuffers/") + samples;
    PrintRatio(reporter, name, "BM_ReadFileDirect", "speed >= 0.9");
    PrintRatio(reporter, name, buffers, "reported: same buffers");
  }
  PrintRatio(reporter, "BM_ReadFilterSync", "BM_ReadFileDirect", "speed >= 0.9");
}

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarks(argc, argv, {}, PrintSummary, [] {
    av_log_set_level(AV_LOG_ERROR);
    return true;
  });
}
