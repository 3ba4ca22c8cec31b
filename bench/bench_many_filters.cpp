// Many filters in one process, against reading the same memory streams directly, in the
// same run: throughput and process CPU time per byte.
//
// N memory IStreams (SHCreateMemStream) of 32 MiB each, for N = 1, 4, 16, 64, are read
// whole with requests of 4 KiB, 64 KiB and 1 MiB:
//   Direct: as many threads as the machine has cores share the N streams (stream i goes
//           to thread i mod cores) and read each with IStream::Seek + IStream::Read into
//           one buffer (the reference; with N = 1 it is a single-thread read);
//   Filters: N filters, each made, loaded with its own stream and connected to a
//           pull-mode input pin as a host connects it, with the pin's allocator
//           negotiated and committed (8 samples of the request size); one host thread per
//           filter keeps 8 requests in flight (Request / WaitForNext) until it has every
//           block of its stream.
// A synchronous case compares SyncRead of 4 KiB through one filter with the direct read
// of the same size on one thread.
//
// Every byte read is checked: the stream holds 64-bit words equal to their own byte
// offset, and each buffer is compared word by word with the words its position implies.
// Both sides do the same check, so it costs them alike.
//
// Each figure is the wall time and the process CPU time (user + system, from getrusage)
// of reading all N streams once; the summary prints, for each case, the throughput and the
// CPU per byte as ratios to the direct reference of the same N and size (medians of the
// repetitions, which are interleaved at random so that load on a shared machine falls on
// both sides).
#include <benchmark/benchmark.h>
#include <shlwapi.h>
#include <strmif.h>
#include <sys/resource.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "connected_filter.h"
#include "foundation/com_ptr.h"
#include "foundation/sample_time.h"
#include "ratio_report.h"

namespace streampull {

namespace {

constexpr int64_t kStreamBytes = int64_t{32} << 20;
constexpr LONG kInFlight = 8;

// The first `count` memory streams, made when first needed and shared by every case
// (cases run one at a time). Written in 1 MiB pieces so that the bytes exist only once,
// inside the streams. Empty when a stream cannot be made.
const std::vector<IStream*>& Streams(int64_t count) {
  static std::vector<IStream*> streams;
  static const std::vector<IStream*> none;
  std::vector<uint64_t> piece;
  while (static_cast<int64_t>(streams.size()) < count) {
    piece.resize((1 << 20) / 8);
    IStream* stream = SHCreateMemStream(nullptr, 0);
    if (!stream) return none;
    for (int64_t offset = 0; offset < kStreamBytes; offset += 1 << 20) {
      for (size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<uint64_t>(offset) + 8 * i;
      ULONG written = 0;
      if (FAILED(stream->Write(piece.data(), 1 << 20, &written)) || written != 1 << 20) {
        stream->Release();
        return none;
      }
    }
    streams.push_back(stream);
  }
  return streams;
}

// True when `length` bytes at `buffer` are the stream's bytes at `position`.
bool Holds(const BYTE* buffer, int64_t position, int64_t length) {
  const uint64_t* words = reinterpret_cast<const uint64_t*>(buffer);
  uint64_t expected = static_cast<uint64_t>(position);
  uint64_t differ = 0;
  for (int64_t i = 0; i < length / 8; ++i, expected += 8) differ |= words[i] ^ expected;
  return differ == 0;
}

// Times `work` (wall and process CPU) as one iteration of `state`; false when it failed.
// `requestSize` gives the voluntary context switches of the process per request.
template <typename Work>
void TimeIterations(benchmark::State& state, int64_t bytesPerIteration, int64_t requestSize,
                    Work&& work) {
  double cpu = 0;
  long switches = 0;
  for (auto _ : state) {
    const double wall0 = WallSeconds();
    const double cpu0 = ProcessCpuSeconds();
    const long switches0 = VoluntarySwitches();
    const bool ok = work();
    cpu += ProcessCpuSeconds() - cpu0;
    switches += VoluntarySwitches() - switches0;
    state.SetIterationTime(WallSeconds() - wall0);
    if (!ok) return state.SkipWithError("a read failed or delivered wrong bytes");
  }
  state.SetBytesProcessed(state.iterations() * bytesPerIteration);
  state.counters["cpu_ns/byte"] =
      cpu * 1e9 /
      (static_cast<double>(state.iterations()) * static_cast<double>(bytesPerIteration));
  state.counters["vcsw/req"] =
      static_cast<double>(switches) * static_cast<double>(requestSize) /
      (static_cast<double>(state.iterations()) * static_cast<double>(bytesPerIteration));
}

unsigned Cores() { return std::max(1u, std::thread::hardware_concurrency()); }

// Reads streams [first, first + step, ...) < count whole, `size` bytes at a time.
bool ReadDirect(int64_t first, int64_t step, int64_t count, int64_t size) {
  std::vector<BYTE> buffer(static_cast<size_t>(size));
  for (int64_t s = first; s < count; s += step) {
    IStream* stream = Streams(count)[static_cast<size_t>(s)];
    for (int64_t position = 0; position < kStreamBytes; position += size) {
      LARGE_INTEGER move;
      move.QuadPart = position;
      ULONG read = 0;
      if (FAILED(stream->Seek(move, STREAM_SEEK_SET, nullptr)) ||
          stream->Read(buffer.data(), static_cast<ULONG>(size), &read) != S_OK || read != size ||
          !Holds(buffer.data(), position, size)) {
        return false;
      }
    }
  }
  return true;
}

// Arguments: number of streams, request size.
void BM_Direct(benchmark::State& state) {
  const int64_t count = state.range(0);
  const int64_t size = state.range(1);
  const unsigned threads = static_cast<unsigned>(std::min<int64_t>(Cores(), count));
  if (static_cast<int64_t>(Streams(count).size()) < count) {
    return state.SkipWithError("cannot make the memory streams");
  }
  TimeIterations(state, count * kStreamBytes, size, [&] {
    std::atomic<bool> ok{true};
    std::vector<std::thread> readers;
    for (unsigned t = 0; t < threads; ++t) {
      readers.emplace_back([&, t] {
        if (!ReadDirect(t, threads, count, size)) ok = false;
      });
    }
    for (std::thread& reader : readers) reader.join();
    return ok.load();
  });
}

// Reads the filter's whole stream with kInFlight requests in flight, checking every byte.
bool ReadAll(ConnectedFilter& filter, LONG size) {
  IAsyncReader* reader = filter.Reader();
  LONGLONG next = 0;
  int outstanding = 0;
  while (next < kStreamBytes || outstanding > 0) {
    while (outstanding < kInFlight && next < kStreamBytes) {
      IMediaSample* sample = nullptr;
      if (filter.Allocator()->GetBuffer(&sample, nullptr, nullptr, 0) != S_OK) return false;
      REFERENCE_TIME start = ByteToTime(next);
      REFERENCE_TIME stop = ByteToTime(next + size);
      sample->SetTime(&start, &stop);
      if (reader->Request(sample, static_cast<DWORD_PTR>(next)) != S_OK) {
        sample->Release();
        return false;
      }
      next += size;
      ++outstanding;
    }
    IMediaSample* done = nullptr;
    DWORD_PTR user = 0;
    const HRESULT collected = reader->WaitForNext(INFINITE, &done, &user);
    if (!done) return false;
    --outstanding;
    BYTE* buffer = nullptr;
    done->GetPointer(&buffer);
    const bool ok = collected == S_OK && done->GetActualDataLength() == size &&
                    Holds(buffer, static_cast<int64_t>(user), size);
    done->Release();
    if (!ok) return false;
  }
  return true;
}

void BM_Filters(benchmark::State& state) {
  const int64_t count = state.range(0);
  const LONG size = static_cast<LONG>(state.range(1));
  if (static_cast<int64_t>(Streams(count).size()) < count) {
    return state.SkipWithError("cannot make the memory streams");
  }
  std::vector<std::unique_ptr<ConnectedFilter>> filters;
  for (int64_t s = 0; s < count; ++s) {
    filters.push_back(std::make_unique<ConnectedFilter>(
        Streams(count)[static_cast<size_t>(s)], size, kInFlight, ConnectedFilter::Touch::Yes));
    if (!filters.back()->Ready()) return state.SkipWithError("cannot connect a filter");
  }
  TimeIterations(state, count * kStreamBytes, size, [&] {
    std::atomic<bool> ok{true};
    std::vector<std::thread> hosts;
    for (auto& filter : filters) {
      hosts.emplace_back([&, raw = filter.get()] {
        if (!ReadAll(*raw, size)) ok = false;
      });
    }
    for (std::thread& host : hosts) host.join();
    return ok.load();
  });
}

// Synchronous 4 KiB reads of one stream: direct on the calling thread, and SyncRead through
// one connected filter.
constexpr LONG kSyncSize = 4096;

void BM_SyncDirect(benchmark::State& state) {
  if (Streams(1).empty()) return state.SkipWithError("cannot make the memory stream");
  TimeIterations(state, kStreamBytes, kSyncSize, [] { return ReadDirect(0, 1, 1, kSyncSize); });
}

void BM_SyncFilter(benchmark::State& state) {
  if (Streams(1).empty()) return state.SkipWithError("cannot make the memory stream");
  ConnectedFilter filter(Streams(1)[0], kSyncSize, kInFlight, ConnectedFilter::Touch::Yes);
  if (!filter.Ready()) return state.SkipWithError("cannot connect a filter");
  std::vector<BYTE> buffer(kSyncSize);
  TimeIterations(state, kStreamBytes, kSyncSize, [&] {
    for (LONGLONG position = 0; position < kStreamBytes; position += kSyncSize) {
      if (filter.Reader()->SyncRead(position, kSyncSize, buffer.data()) != S_OK ||
          !Holds(buffer.data(), position, kSyncSize)) {
        return false;
      }
    }
    return true;
  });
}

constexpr int64_t kCounts[] = {1, 4, 16, 64};
constexpr int64_t kSizes[] = {4 << 10, 64 << 10, 1 << 20};

void Cases(benchmark::internal::Benchmark* benchmark) {
  for (int64_t count : kCounts) {
    for (int64_t size : kSizes) benchmark->Args({count, size});
  }
}

BENCHMARK(BM_Direct)->Apply(Cases)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Filters)->Apply(Cases)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_SyncDirect)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_SyncFilter)->Unit(benchmark::kMillisecond)->UseManualTime();

std::string SizeName(int64_t size) {
  return size >= 1 << 20 ? std::to_string(size >> 20) + " MiB"
                         : std::to_string(size >> 10) + " KiB";
}

// One line of the summary: the direct reference's throughput and CPU per byte, and the
// measured case's speed and CPU per byte as ratios to them.
void Line(const std::string& count, const std::string& size, const RatioReporter::Figure* direct,
          const RatioReporter::Figure* measured, double bytes) {
  if (!direct || !measured) {
    std::printf("%-8s %-8s %12s\n", count.c_str(), size.c_str(), "-");
    return;
  }
  // Times are in milliseconds (the unit of every case).
  const double directTime = direct->Time();
  const double directCpu = direct->Counter("cpu_ns/byte", 0);
  std::printf("%-8s %-8s %12.0f %12.4f  %10.3f %10.3f %10.4f\n", count.c_str(), size.c_str(),
              bytes / directTime / 1e3, directCpu, directTime / measured->Time(),
              measured->Counter("cpu_ns/byte", 0) / directCpu, measured->Counter("vcsw/req", 0));
}

void PrintSummary(const RatioReporter& reporter) {
  std::printf(
      "\nRatios to the direct reference of the same streams and size (medians of the "
      "repetitions):\nthroughput (higher is better) and process CPU time per byte (lower "
      "is better); %u cores\n",
      Cores());
  std::printf("%-8s %-8s %12s %12s  %10s %10s %10s\n", "filters", "size", "direct MB/s",
              "direct ns/B", "speed", "CPU/byte", "vcsw/req");
  for (int64_t count : kCounts) {
    for (int64_t size : kSizes) {
      const std::string args = "/" + std::to_string(count) + "/" + std::to_string(size);
      Line(std::to_string(count), SizeName(size), reporter.Find("BM_Direct" + args),
           reporter.Find("BM_Filters" + args), static_cast<double>(count * kStreamBytes));
    }
  }
  Line("sync", "4 KiB", reporter.Find("BM_SyncDirect"), reporter.Find("BM_SyncFilter"),
       static_cast<double>(kStreamBytes));
}

}  // namespace

}  // namespace streampull

int main(int argc, char** argv) {
  return RunBenchmarks(argc, argv,
                       {"--benchmark_enable_random_interleaving=true", "--benchmark_repetitions=5",
                        "--benchmark_min_time=0.05"},
                       streampull::PrintSummary);
}