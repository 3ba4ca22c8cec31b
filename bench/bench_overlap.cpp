// Read-ahead overlap: a host that works on every block it reads, over a stream whose reads
// take time without using CPU, through the filter's queued reads against a read-ahead
// thread the host writes itself, in the same run.
//
// Rows (stream latency per Read / host CPU work per block, block size, blocks in flight):
//   1000/1000 us, 2000/500 us, 300/300 us with 4 x 64 KiB, over a stream whose Read waits
//   its latency (asleep) and then copies from memory; and 0/0 with 16 x 4 KiB over a
//   memory stream (SHCreateMemStream).
//   ReadAhead: the reference. One thread of the host reads the blocks in order (Seek +
//              Read) into a ring of as many buffers as are in flight; the host takes each
//              block from the ring, works on it and gives its buffer back.
//   Filter:    a stream pull filter loaded with the stream and connected to a pull-mode
//              pin, its allocator committed with as many samples; the host keeps that many
//              requests in flight (IAsyncReader Request / WaitForNext), works on each block
//              it collects and queues the next block into its sample.
// The filter is reached only through its COM interfaces and the pin's IAsyncReader.
// Printed: each row's filter time per block as a ratio to the read-ahead thread's (goal:
// at most 1.1 for the slow rows, 1.0 for the memory row), the time of reading and working
// one after the other for scale, CPU per block and voluntary context switches per block.
#include <benchmark/benchmark.h>
#include <shlwapi.h>
#include <strmif.h>
#include <sys/resource.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "connected_filter.h"
#include "foundation/com_ptr.h"
#include "foundation/sample_time.h"
#include "ratio_report.h"

namespace streampull {

namespace {

struct Row {
  int64_t latencyUs;
  int64_t workUs;
  int64_t blockBytes;
  int64_t inFlight;
  int64_t blocks;  // per iteration
};
constexpr Row kRows[] = {
    {1000, 1000, 64 << 10, 4, 200},
    {2000, 500, 64 << 10, 4, 150},
    {300, 300, 64 << 10, 4, 400},
    {0, 0, 4 << 10, 16, 8192},
};

// The host's work on one block: `us` microseconds of CPU, and a sum of the block's words
// (so that the block is used).
uint64_t Work(const BYTE* block, int64_t bytes, int64_t us) {
  uint64_t sum = 0;
  for (int64_t i = 0; i + 8 <= bytes; i += 512) {
    uint64_t word;
    std::memcpy(&word, block + i, sizeof(word));
    sum += word;
  }
  if (us > 0) {
    const double until = WallSeconds() + static_cast<double>(us) * 1e-6;
    while (WallSeconds() < until) benchmark::DoNotOptimize(sum += 1);
  }
  return sum;
}

// A stream over memory whose every Read first waits `latencyUs` asleep, as a disk or a
// network would. Called by one thread at a time (the filter serialises its reads, and the
// reference has one reader); reference counting only counts.
class LatencyStream final : public IStream {
 public:
  LatencyStream(int64_t bytes, int64_t latencyUs)
      : data(static_cast<size_t>(bytes)), latency(latencyUs) {
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i * 131u + (i >> 9));
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IStream) ||
        IsEqualGUID(iid, IID_ISequentialStream)) {
      *object = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG count, ULONG* read) override {
    if (latency > 0) std::this_thread::sleep_for(std::chrono::microseconds(latency));
    const uint64_t left = position < data.size() ? data.size() - position : 0;
    const ULONG n = static_cast<ULONG>(std::min<uint64_t>(count, left));
    std::memcpy(buffer, data.data() + position, n);
    position += n;
    if (read) *read = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin,
                                 ULARGE_INTEGER* landed) override {
    if (origin != STREAM_SEEK_SET || move.QuadPart < 0) return STG_E_INVALIDFUNCTION;
    position = static_cast<uint64_t>(move.QuadPart);
    if (landed) landed->QuadPart = position;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*,
                                   ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* statistics, DWORD) override {
    std::memset(static_cast<void*>(statistics), 0, sizeof(*statistics));
    statistics->type = STGTY_STREAM;
    statistics->cbSize.QuadPart = data.size();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

 private:
  std::vector<BYTE> data;
  int64_t latency;
  uint64_t position = 0;
  std::atomic<ULONG> refs{1};
};

// The stream of a row: a latency stream, or for the row without latency a memory stream.
IStream* MakeStream(const Row& row) {
  const int64_t bytes = row.blockBytes * row.blocks;
  if (row.latencyUs > 0) return new LatencyStream(bytes, row.latencyUs);
  std::vector<BYTE> data(static_cast<size_t>(bytes));
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i * 131u + (i >> 9));
  return SHCreateMemStream(data.data(), static_cast<UINT>(data.size()));
}

void DropStream(const Row& row, IStream* stream) {
  if (row.latencyUs > 0) {
    delete static_cast<LatencyStream*>(stream);
  } else {
    stream->Release();
  }
}

const Row& RowOf(const benchmark::State& state) { return kRows[state.range(0)]; }

// Times `pass` (one read of every block of the row, with work) as the iterations of
// `state`, with the process CPU and voluntary context switches per block.
template <typename Pass>
void TimePasses(benchmark::State& state, const Row& row, Pass&& pass) {
  double cpu = 0;
  long switches = 0;
  for (auto _ : state) {
    const double wall0 = WallSeconds();
    const double cpu0 = ProcessCpuSeconds();
    const long switches0 = VoluntarySwitches();
    const bool ok = pass();
    cpu += ProcessCpuSeconds() - cpu0;
    switches += VoluntarySwitches() - switches0;
    state.SetIterationTime(WallSeconds() - wall0);
    if (!ok) return state.SkipWithError("a read failed");
  }
  const double blocks = static_cast<double>(state.iterations() * row.blocks);
  state.counters["cpu_us/block"] = cpu * 1e6 / blocks;
  state.counters["vcsw/block"] = static_cast<double>(switches) / blocks;
}

// The reference: a read-ahead thread over a ring of row.inFlight buffers.
void BM_ReadAhead(benchmark::State& state) {
  const Row& row = RowOf(state);
  IStream* stream = MakeStream(row);
  if (!stream) return state.SkipWithError("no stream");
  const size_t slots = static_cast<size_t>(row.inFlight);
  std::vector<std::vector<BYTE>> ring(slots,
                                      std::vector<BYTE>(static_cast<size_t>(row.blockBytes)));
  TimePasses(state, row, [&] {
    std::mutex mutex;
    std::condition_variable changed;
    int64_t filled = 0, consumed = 0;  // blocks read into the ring, blocks given back
    bool ok = true;
    std::thread reader([&] {
      for (int64_t block = 0; block < row.blocks; ++block) {
        {
          std::unique_lock<std::mutex> guard(mutex);
          changed.wait(guard, [&] { return block - consumed < row.inFlight; });
        }
        LARGE_INTEGER move;
        move.QuadPart = block * row.blockBytes;
        ULONG read = 0;
        BYTE* buffer = ring[static_cast<size_t>(block) % slots].data();
        const bool good = SUCCEEDED(stream->Seek(move, STREAM_SEEK_SET, nullptr)) &&
                          stream->Read(buffer, static_cast<ULONG>(row.blockBytes), &read) == S_OK &&
                          read == row.blockBytes;
        std::lock_guard<std::mutex> guard(mutex);
        if (!good) ok = false;
        ++filled;
        changed.notify_all();
      }
    });
    uint64_t sum = 0;
    for (int64_t block = 0; block < row.blocks; ++block) {
      {
        std::unique_lock<std::mutex> guard(mutex);
        changed.wait(guard, [&] { return filled > block; });
      }
      sum += Work(ring[static_cast<size_t>(block) % slots].data(), row.blockBytes, row.workUs);
      std::lock_guard<std::mutex> guard(mutex);
      ++consumed;
      changed.notify_all();
    }
    reader.join();
    benchmark::DoNotOptimize(sum);
    return ok;
  });
  DropStream(row, stream);
}

void BM_Filter(benchmark::State& state) {
  const Row& row = RowOf(state);
  IStream* stream = MakeStream(row);
  if (!stream) return state.SkipWithError("no stream");
  {
    ConnectedFilter filter(stream, static_cast<LONG>(row.blockBytes),
                           static_cast<LONG>(row.inFlight));
    if (!filter.Ready()) {
      DropStream(row, stream);
      return state.SkipWithError("cannot connect a filter");
    }
    IAsyncReader* reader = filter.Reader();
    TimePasses(state, row, [&] {
      int64_t next = 0;
      auto queue = [&](IMediaSample* sample) {
        REFERENCE_TIME start = ByteToTime(next * row.blockBytes);
        REFERENCE_TIME stop = ByteToTime((next + 1) * row.blockBytes);
        sample->SetTime(&start, &stop);
        return reader->Request(sample, static_cast<DWORD_PTR>(next++)) == S_OK;
      };
      for (int64_t i = 0; i < row.inFlight; ++i) {
        IMediaSample* sample = nullptr;
        if (filter.Allocator()->GetBuffer(&sample, nullptr, nullptr, 0) != S_OK) return false;
        if (!queue(sample)) {
          sample->Release();
          return false;
        }
      }
      uint64_t sum = 0;
      bool ok = true;
      for (int64_t block = 0; block < row.blocks; ++block) {
        IMediaSample* done = nullptr;
        DWORD_PTR user = 0;
        const HRESULT collected = reader->WaitForNext(INFINITE, &done, &user);
        if (!done) return false;
        BYTE* buffer = nullptr;
        done->GetPointer(&buffer);
        if (collected != S_OK || static_cast<int64_t>(user) != block ||
            done->GetActualDataLength() != row.blockBytes) {
          ok = false;
        }
        sum += Work(buffer, row.blockBytes, row.workUs);
        if (ok && next < row.blocks) {
          if (!queue(done)) ok = false;
          if (ok) continue;
        }
        done->Release();
      }
      benchmark::DoNotOptimize(sum);
      return ok;
    });
  }
  DropStream(row, stream);
}

void Rows(benchmark::internal::Benchmark* benchmark) {
  for (size_t i = 0; i < sizeof(kRows) / sizeof(kRows[0]); ++i) {
    benchmark->Args({static_cast<int64_t>(i)});
  }
}

BENCHMARK(BM_ReadAhead)->Apply(Rows)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Filter)->Apply(Rows)->Unit(benchmark::kMillisecond)->UseManualTime();

void PrintSummary(const RatioReporter& reporter) {
  std::printf(
      "\nFilter time per block as a ratio to the host's read-ahead thread (medians of the "
      "repetitions;\nlower is better), with reading and working one after the other for "
      "scale\n");
  std::printf("%-10s %-7s %4s %10s %10s %8s %6s %11s %11s %10s\n", "latency/work", "block", "k",
              "ahead us", "filter us", "ratio", "goal", "serial us", "CPU us f/a", "vcsw f/a");
  for (size_t i = 0; i < sizeof(kRows) / sizeof(kRows[0]); ++i) {
    const Row& row = kRows[i];
    const std::string args = "/" + std::to_string(i);
    const RatioReporter::Figure* ahead = reporter.Find("BM_ReadAhead" + args);
    const RatioReporter::Figure* filter = reporter.Find("BM_Filter" + args);
    const std::string name = std::to_string(row.latencyUs) + "/" + std::to_string(row.workUs);
    if (!ahead || !filter) {
      std::printf("%-12s -\n", name.c_str());
      continue;
    }
    const double perBlock = 1e3 / static_cast<double>(row.blocks);  // ms -> us per block
    std::printf(
        "%-12s %-5s %4lld %10.1f %10.1f %8.3f %6s %11.0f %5.1f/%-5.1f %4.2f/%-4.2f\n", name.c_str(),
        row.blockBytes >= (64 << 10) ? "64K" : "4K", static_cast<long long>(row.inFlight),
        ahead->Time() * perBlock, filter->Time() * perBlock, filter->Time() / ahead->Time(),
        row.latencyUs > 0 ? "<=1.1" : "<=1.0", static_cast<double>(row.latencyUs + row.workUs),
        filter->Counter("cpu_us/block", 0), ahead->Counter("cpu_us/block", 0),
        filter->Counter("vcsw/block", 0), ahead->Counter("vcsw/block", 0));
  }
}

}  // namespace

}  // namespace streampull

int main(int argc, char** argv) {
  return RunBenchmarks(argc, argv,
                       {"--benchmark_enable_random_interleaving=true", "--benchmark_repetitions=5",
                        "--benchmark_min_time=0.2"},
                       streampull::PrintSummary);
}
