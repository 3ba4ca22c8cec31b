// AsyncIoEngine over a ComStreamSource on a 256 MiB memory IStream, against reading the
// same stream directly, in the same run.
//
// For each request size (4 KiB with k = 16 buffers, 64 KiB with k = 8, 1 MiB with k = 4)
// every block of the stream is read, into the same k buffers in turn:
//   Direct: IStream::Seek + IStream::Read on the calling thread (the reference);
//   Sync:   AsyncIoEngine::SyncRead on the calling thread;
//   Queued: QueueRequest / WaitForNext with k requests in flight: k are queued, then each
//           collected request is followed by queueing the next block into its buffer. The
//           engine's worker thread performs the reads.
// The repetitions of all nine figures are interleaved at random so that load on the
// (shared) machine falls on the reference and the engine alike; each figure is the median
// of its repetitions, and the engine's are printed as a speed ratio to the direct read of
// the same size (1 = as fast as direct).
//
// Every operator new of the program is counted. Steady-state queueing (after the first k
// requests) must allocate nothing: the engine recycles its request records. The figures
// allocs/req and ReadRequest/req show it, and a pass that allocates fails the benchmark.
#include <benchmark/benchmark.h>
#include <shlwapi.h>
#include <sys/resource.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "ratio_report.h"
#include "reading/async_io_engine.h"
#include "reading/com_stream_source.h"
#include "support/allocation_hooks.h"

// --- Counting allocator ----------------------------------------------------------------
// Every operator new / delete of the program is replaced (the engine is linked in
// statically, the platform library resolves to these too) so that every allocation is
// counted.
SP_DEFINE_COUNTING_ALLOCATOR()

namespace streampull {

namespace {

constexpr int64_t kStreamBytes = int64_t{256} << 20;
constexpr int64_t k4KiB = 4 << 10;
constexpr int64_t k64KiB = 64 << 10;
constexpr int64_t k1MiB = 1 << 20;

// The 32-bit word at byte `offset` (a multiple of 4) of the stream: no two words alike,
// so the first word of a buffer tells which block landed in it.
uint32_t WordAt(int64_t offset) {
  return static_cast<uint32_t>(offset / 4) * 2654435761u ^ 0x5bd1e995u;
}

// The stream, made once and shared by every benchmark (they run one at a time). Written
// in 1 MiB pieces so that the bytes exist only once, inside the stream.
IStream* Stream() {
  static IStream* const stream = [] {
    IStream* made = SHCreateMemStream(nullptr, 0);
    if (!made) return made;
    std::vector<uint32_t> piece(static_cast<size_t>(k1MiB / 4));
    for (int64_t offset = 0; offset < kStreamBytes; offset += k1MiB) {
      for (size_t i = 0; i < piece.size(); ++i) piece[i] = WordAt(offset + int64_t{4} * i);
      ULONG written = 0;
      if (FAILED(made->Write(piece.data(), static_cast<ULONG>(k1MiB), &written)) ||
          written != k1MiB) {
        made->Release();
        return static_cast<IStream*>(nullptr);
      }
    }
    return made;
  }();
  return stream;
}

// The k buffers of one request size, shared by the three ways of reading that size.
// Touched once so that no page fault is timed.
std::vector<BYTE*>& Buffers(int64_t size, int64_t count) {
  static std::map<int64_t, std::vector<BYTE*>> sets;
  std::vector<BYTE*>& set = sets[size];
  while (static_cast<int64_t>(set.size()) < count) {
    BYTE* buffer = static_cast<BYTE*>(std::malloc(static_cast<size_t>(size)));
    std::memset(buffer, 1, static_cast<size_t>(size));
    set.push_back(buffer);
  }
  return set;
}

// True when `buffer` holds the block that starts at `position`.
bool Holds(const BYTE* buffer, int64_t position) {
  uint32_t word;
  std::memcpy(&word, buffer, sizeof(word));
  return word == WordAt(position);
}

struct EngineOverStream {
  EngineOverStream() : engine(&source) { source.SetStream(Stream()); }
  ComStreamSource source;  // declared first: the engine holds its address
  AsyncIoEngine engine;
};

void Finish(benchmark::State& state, int64_t requestsPerPass) {
  state.SetBytesProcessed(state.iterations() * kStreamBytes);
  state.counters["requests"] = static_cast<double>(requestsPerPass);
}

// Arguments of every benchmark: request size, number of buffers (k).

// Reads every block of the stream into the k buffers in turn with `read(buffer, position,
// size)` (true when it read the whole block), checking that each block landed.
template <typename Read>
void ReadEveryBlock(benchmark::State& state, Read read, const char* failure) {
  const int64_t size = state.range(0);
  const int64_t blocks = kStreamBytes / size;
  const std::vector<BYTE*>& buffers = Buffers(size, state.range(1));
  const size_t count = static_cast<size_t>(state.range(1));
  for (auto _ : state) {
    for (int64_t index = 0; index < blocks; ++index) {
      BYTE* buffer = buffers[static_cast<size_t>(index) % count];
      if (!read(buffer, index * size, size) || !Holds(buffer, index * size)) {
        return state.SkipWithError(failure);
      }
    }
  }
  Finish(state, blocks);
}

void BM_Direct(benchmark::State& state) {
  IStream* stream = Stream();
  if (!stream) return state.SkipWithError("no stream");
  ReadEveryBlock(
      state,
      [stream](BYTE* buffer, int64_t position, int64_t size) {
        LARGE_INTEGER move;
        move.QuadPart = position;
        ULONG read = 0;
        return SUCCEEDED(stream->Seek(move, STREAM_SEEK_SET, nullptr)) &&
               stream->Read(buffer, static_cast<ULONG>(size), &read) == S_OK && read == size;
      },
      "direct read failed");
}

void BM_Sync(benchmark::State& state) {
  if (!Stream()) return state.SkipWithError("no stream");
  EngineOverStream reader;
  ReadEveryBlock(
      state,
      [&reader](BYTE* buffer, int64_t position, int64_t size) {
        return reader.engine.SyncRead(position, static_cast<LONG>(size), buffer) == S_OK;
      },
      "SyncRead failed");
}

void BM_Queued(benchmark::State& state) {
  const int64_t size = state.range(0);
  const int64_t blocks = kStreamBytes / size;
  const int64_t inFlight = state.range(1);
  const std::vector<BYTE*>& buffers = Buffers(size, inFlight);
  if (!Stream()) return state.SkipWithError("no stream");
  EngineOverStream reader;
  std::vector<int64_t> positionOf(static_cast<size_t>(inFlight));  // per buffer
  uint64_t steadyRequests = 0;
  uint64_t steadyAllocations = 0;
  uint64_t steadyRequestAllocations = 0;
  allocation_hooks::WatchSize(sizeof(ReadRequest));
  long switches = 0;
  for (auto _ : state) {
    const long switchesBefore = VoluntarySwitches();
    int64_t next = 0;
    auto queue = [&](size_t slot) {
      positionOf[slot] = next * size;
      return reader.engine.QueueRequest(next++ * size, static_cast<LONG>(size),
                                        ReadAlignment::kAligned, buffers[slot], nullptr,
                                        slot) == S_OK;
    };
    for (size_t slot = 0; slot < static_cast<size_t>(inFlight); ++slot) {
      if (!queue(slot)) return state.SkipWithError("QueueRequest failed");
    }
    // Steady state from here: one request queued for each one collected.
    const uint64_t allocationsBefore = static_cast<uint64_t>(allocation_hooks::Count());
    const uint64_t requestAllocationsBefore =
        static_cast<uint64_t>(allocation_hooks::WatchedSizeCount());
    const int64_t queuedBefore = next;
    for (int64_t collected = 0; collected < blocks; ++collected) {
      IMediaSample* context = nullptr;
      DWORD_PTR slot = 0;
      LONG actual = 0;
      if (reader.engine.WaitForNext(INFINITE, &context, &slot, &actual) != S_OK || actual != size ||
          slot >= static_cast<DWORD_PTR>(inFlight) || !Holds(buffers[slot], positionOf[slot])) {
        return state.SkipWithError("queued read failed");
      }
      if (next < blocks && !queue(slot)) return state.SkipWithError("QueueRequest failed");
    }
    steadyRequests += static_cast<uint64_t>(next - queuedBefore);
    steadyAllocations += static_cast<uint64_t>(allocation_hooks::Count()) - allocationsBefore;
    steadyRequestAllocations +=
        static_cast<uint64_t>(allocation_hooks::WatchedSizeCount()) - requestAllocationsBefore;
    switches += VoluntarySwitches() - switchesBefore;
  }
  if (steadyAllocations != 0 || steadyRequestAllocations != 0) {
    state.SkipWithError("steady-state queueing allocated");
  }
  Finish(state, blocks);
  const double requests = steadyRequests ? static_cast<double>(steadyRequests) : 1.0;
  state.counters["allocs/req"] = static_cast<double>(steadyAllocations) / requests;
  state.counters["ReadRequest/req"] = static_cast<double>(steadyRequestAllocations) / requests;
  state.counters["vcsw/req"] =
      static_cast<double>(switches) / static_cast<double>(state.iterations() * blocks);
}

struct Size {
  int64_t bytes;
  int64_t buffers;
  const char* name;
};
constexpr Size kSizes[] = {{k4KiB, 16, "4 KiB"}, {k64KiB, 8, "64 KiB"}, {k1MiB, 4, "1 MiB"}};

void Sizes(benchmark::internal::Benchmark* benchmark) {
  for (const Size& size : kSizes) benchmark->Args({size.bytes, size.buffers});
}

#define SP_ENGINE_BENCHMARK(function) \
  BENCHMARK(function)->Apply(Sizes)->Unit(benchmark::kMillisecond)->UseRealTime()

SP_ENGINE_BENCHMARK(BM_Direct);
SP_ENGINE_BENCHMARK(BM_Sync);
SP_ENGINE_BENCHMARK(BM_Queued);

// A speed ratio of `measured` to `reference` (the median of the measured repetitions), and
// in brackets those of its slowest and fastest repetition; "-" when it did not run.
std::string Ratio(const RatioReporter::Figure& reference, const RatioReporter::Figure* measured) {
  if (!measured) return "-";
  const double base = reference.Time();
  auto fastest = std::min_element(measured->times.begin(), measured->times.end());
  auto slowest = std::max_element(measured->times.begin(), measured->times.end());
  char text[64];
  std::snprintf(text, sizeof(text), "%.3f [%.2f-%.2f]", base / measured->Time(), base / *slowest,
                base / *fastest);
  return text;
}

void PrintSummary(const RatioReporter& reporter) {
  std::printf(
      "\nSpeed relative to the direct Seek + Read of the same size (median of the "
      "repetitions;\nin brackets: slowest and fastest repetition against the direct "
      "median)\n");
  std::printf("%-7s %3s %10s  %-24s %-24s %s\n", "size", "k", "direct", "SyncRead", "queued",
              "steady-state allocations per queued request");
  for (const Size& size : kSizes) {
    const std::string args = "/" + std::to_string(size.bytes) + "/" + std::to_string(size.buffers);
    const RatioReporter::Figure* direct = reporter.Find("BM_Direct" + args);
    const RatioReporter::Figure* sync = reporter.Find("BM_Sync" + args);
    const RatioReporter::Figure* queued = reporter.Find("BM_Queued" + args);
    if (!direct) continue;
    const double mbPerSecond = static_cast<double>(kStreamBytes) / direct->Time() / 1e3;
    std::printf("%-7s %3lld %7.0f MB/s  %-24s %-24s ", size.name,
                static_cast<long long>(size.buffers), mbPerSecond, Ratio(*direct, sync).c_str(),
                Ratio(*direct, queued).c_str());
    if (queued && queued->Counter("allocs/req") >= 0) {
      std::printf("%.3f (ReadRequest: %.3f)", queued->Counter("allocs/req"),
                  queued->Counter("ReadRequest/req"));
    }
    std::printf("\n");
  }
}

}  // namespace

}  // namespace streampull

int main(int argc, char** argv) {
  return RunBenchmarks(argc, argv,
                       {"--benchmark_enable_random_interleaving=true", "--benchmark_repetitions=9",
                        "--benchmark_min_time=0.2"},
                       streampull::PrintSummary, [] {
                         if (streampull::Stream()) return true;
                         std::fprintf(stderr, "bench_engine: cannot make the memory stream\n");
                         return false;
                       });
}