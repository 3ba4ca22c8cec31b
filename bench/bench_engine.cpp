// AsyncIoEngine on its own, over a ComStreamSource on a memory IStream, next to copying
// the same bytes directly with memcpy in the same run.
//
// Queued: every block of the stream read with QueueRequest / WaitForNext, `inFlight`
// requests outstanding, each into its own buffer; a collected buffer is queued again at
// once for the next block. The worker thread performs the reads.
// Sync: every block read with SyncReadAligned on the calling thread into one buffer.
// Direct: memcpy of every block from a copy of the bytes into the same number of buffers
// in turn, on the calling thread: the same copying, with the same cache footprint, and no
// engine, stream, lock or thread hand-over.
//
// Each figure is compared with the direct copy into the same number of buffers, and the
// queued figures also with the direct copy into one buffer (one hot buffer, as a
// synchronous reader uses). The ratios are printed at the end, from medians.
#include <benchmark/benchmark.h>
#include <shlwapi.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "reading/async_io_engine.h"
#include "reading/com_stream_source.h"

namespace {

constexpr int64_t kStreamBytes = 64 << 20;

// The stream's bytes, made once: a pattern that no block repeats.
const std::vector<uint8_t>& StreamBytes() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> data(static_cast<size_t>(kStreamBytes));
    uint32_t state = 0x12345678u;
    for (uint8_t& byte : data) {
      state = state * 1664525u + 1013904223u;
      byte = static_cast<uint8_t>(state >> 24);
    }
    return data;
  }();
  return bytes;
}

// `count` buffers of `size` bytes each, touched once so that no page fault is timed.
std::vector<std::vector<BYTE>> Buffers(int64_t count, int64_t size) {
  return std::vector<std::vector<BYTE>>(static_cast<size_t>(count),
                                        std::vector<BYTE>(static_cast<size_t>(size), 1));
}

// A memory IStream holding the bytes, read through a ComStreamSource and an engine.
struct EngineOverMemory {
  EngineOverMemory() : engine(&source) {
    const auto& bytes = StreamBytes();
    IStream* stream = SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size()));
    source.SetStream(stream);
    if (stream) stream->Release();
  }
  ComStreamSource source;  // declared first: the engine holds its address
  AsyncIoEngine engine;
};

void SetBytes(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * kStreamBytes);
}

// Arguments: block size, number of buffers.
void BM_Direct(benchmark::State& state) {
  const int64_t block = state.range(0);
  const int64_t count = state.range(1);
  const uint8_t* bytes = StreamBytes().data();
  auto buffers = Buffers(count, block);
  for (auto _ : state) {
    for (int64_t index = 0; index < kStreamBytes / block; ++index) {
      BYTE* target = buffers[static_cast<size_t>(index % count)].data();
      std::memcpy(target, bytes + index * block, static_cast<size_t>(block));
      benchmark::DoNotOptimize(target);
    }
    benchmark::ClobberMemory();
  }
  SetBytes(state);
}

// Arguments: block size, requests in flight.
void BM_EngineQueued(benchmark::State& state) {
  const int64_t block = state.range(0);
  const int64_t inFlight = state.range(1);
  const int64_t blocks = kStreamBytes / block;
  EngineOverMemory reader;
  auto buffers = Buffers(inFlight, block);
  for (auto _ : state) {
    int64_t next = 0;
    for (; next < inFlight && next < blocks; ++next) {
      HRESULT queued = reader.engine.QueueRequest(next * block, static_cast<LONG>(block), TRUE,
                                                  buffers[static_cast<size_t>(next)].data(),
                                                  nullptr, static_cast<DWORD_PTR>(next));
      if (queued != S_OK) return state.SkipWithError("QueueRequest failed");
    }
    for (int64_t collected = 0; collected < blocks; ++collected) {
      IMediaSample* context = nullptr;
      DWORD_PTR slot = 0;
      LONG actual = 0;
      HRESULT status = reader.engine.WaitForNext(INFINITE, &context, &slot, &actual);
      if (status != S_OK || actual != block) return state.SkipWithError("queued read failed");
      if (next < blocks) {
        HRESULT queued = reader.engine.QueueRequest(next * block, static_cast<LONG>(block), TRUE,
                                                    buffers[slot].data(), nullptr, slot);
        if (queued != S_OK) return state.SkipWithError("QueueRequest failed");
        ++next;
      }
    }
  }
  SetBytes(state);
}

// Argument: block size.
void BM_EngineSync(benchmark::State& state) {
  const int64_t block = state.range(0);
  EngineOverMemory reader;
  auto buffers = Buffers(1, block);
  for (auto _ : state) {
    for (int64_t index = 0; index < kStreamBytes / block; ++index) {
      LONG actual = 0;
      HRESULT status = reader.engine.SyncReadAligned(index * block, static_cast<LONG>(block),
                                                     buffers[0].data(), &actual, nullptr);
      if (status != S_OK || actual != block) return state.SkipWithError("sync read failed");
    }
  }
  SetBytes(state);
}

constexpr int64_t kMiB = 1 << 20;
constexpr int64_t k64KiB = 64 << 10;

#define SP_ENGINE_BENCHMARK(function) \
  BENCHMARK(function)->Unit(benchmark::kMillisecond)->UseRealTime()

SP_ENGINE_BENCHMARK(BM_Direct)
    ->Args({kMiB, 1})
    ->Args({kMiB, 2})
    ->Args({kMiB, 4})
    ->Args({k64KiB, 1})
    ->Args({k64KiB, 4});
SP_ENGINE_BENCHMARK(BM_EngineQueued)->Args({kMiB, 2})->Args({kMiB, 4})->Args({k64KiB, 4});
SP_ENGINE_BENCHMARK(BM_EngineSync)->Arg(kMiB)->Arg(k64KiB);

// Prints as usual and keeps each benchmark's median real time for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians[run.run_name.str()] = run.GetAdjustedRealTime();
      } else if (run.run_type == Run::RT_Iteration) {
        single[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
    }
  }
  void PrintRatio(const std::string& name, const std::string& reference) const {
    const double measured = Time(name + "/real_time");
    const double base = Time(reference + "/real_time");
    if (measured <= 0 || base <= 0) return;
    std::printf("time ratio %-34s / %-22s = %.3f  (speed %.3f of the reference)\n", name.c_str(),
                reference.c_str(), measured / base, base / measured);
  }

 private:
  double Time(const std::string& name) const {
    auto median = medians.find(name);
    if (median != medians.end()) return median->second;
    auto one = single.find(name);
    return one != single.end() ? one->second : 0;
  }
  std::map<std::string, double> medians;
  std::map<std::string, double> single;
};

}  // namespace

int main(int argc, char** argv) {
  // Defaults first, so that flags given on the command line override them.
  std::vector<char*> args(argv, argv + argc);
  // The machines this runs on are shared: several short repetitions, interleaved at
  // random with the others, compared by median.
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  static char repetitions[] = "--benchmark_repetitions=7";
  static char minTime[] = "--benchmark_min_time=0.2";
  args.insert(args.begin() + 1, {interleave, repetitions, minTime});
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nTime relative to the direct copy (below 1 is faster):\n");
  const std::string mib = std::to_string(kMiB);
  const std::string small = std::to_string(k64KiB);
  for (const char* n : {"2", "4"}) {
    reporter.PrintRatio("BM_EngineQueued/" + mib + "/" + n, "BM_Direct/" + mib + "/" + n);
    reporter.PrintRatio("BM_EngineQueued/" + mib + "/" + n, "BM_Direct/" + mib + "/1");
  }
  reporter.PrintRatio("BM_EngineQueued/" + small + "/4", "BM_Direct/" + small + "/4");
  reporter.PrintRatio("BM_EngineSync/" + mib, "BM_Direct/" + mib + "/1");
  reporter.PrintRatio("BM_EngineSync/" + small, "BM_Direct/" + small + "/1");
  benchmark::Shutdown();
  return 0;
}
