// The cost of single requests, counted rather than timed: a fixed number of reads of one
// size from a memory IStream through an AsyncIoEngine, so that an instruction counter
// (valgrind --tool=callgrind) gives the same total for the same arguments.
//
//   request_cost MODE COUNT [SIZE] [IN_FLIGHT]
//     MODE       direct (IStream Seek + Read), sync (AsyncIoEngine::SyncRead) or queued
//                (QueueRequest / WaitForNext with IN_FLIGHT requests outstanding, one
//                host thread queueing and collecting)
//     COUNT      reads made after the set-up
//     SIZE       bytes per read (default 4096)
//     IN_FLIGHT  queued requests outstanding (default 16)
//
// The instructions of one read are the difference of two runs' totals with different
// COUNTs, divided by the difference of the COUNTs: the set-up cancels out. Printed: the
// voluntary and involuntary context switches of the process (every thread) per read
// (getrusage), and the wall and CPU time per read.
#include <shlwapi.h>
#include <sys/resource.h>
#include <time.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "reading/async_io_engine.h"
#include "reading/com_stream_source.h"

using streampull::AsyncIoEngine;
using streampull::ComStreamSource;
using streampull::ReadAlignment;

namespace {

constexpr int64_t kStreamBytes = int64_t{4} << 20;

double Seconds(const timeval& value) {
  return static_cast<double>(value.tv_sec) + static_cast<double>(value.tv_usec) * 1e-6;
}

double WallSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

int Usage() {
  std::fprintf(stderr, "usage: request_cost direct|sync|queued COUNT [SIZE] [IN_FLIGHT]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string mode = argv[1];
  const int64_t count = std::atoll(argv[2]);
  const int64_t size = argc > 3 ? std::atoll(argv[3]) : 4096;
  const int64_t inFlight = argc > 4 ? std::atoll(argv[4]) : 16;
  if (count <= 0 || size <= 0 || size > kStreamBytes || inFlight <= 0 ||
      (mode != "direct" && mode != "sync" && mode != "queued")) {
    return Usage();
  }
  const int64_t blocks = kStreamBytes / size;

  IStream* stream = SHCreateMemStream(nullptr, 0);
  std::vector<BYTE> fill(static_cast<size_t>(kStreamBytes), 7);
  ULONG written = 0;
  if (!stream || FAILED(stream->Write(fill.data(), static_cast<ULONG>(kStreamBytes), &written))) {
    std::fprintf(stderr, "request_cost: cannot make the memory stream\n");
    return 1;
  }
  std::vector<std::vector<BYTE>> buffers(static_cast<size_t>(inFlight),
                                         std::vector<BYTE>(static_cast<size_t>(size), 1));
  ComStreamSource source;
  source.SetStream(stream);
  bool ok = true;
  rusage before{}, after{};
  double wall = 0;
  {
    AsyncIoEngine engine(&source);
    getrusage(RUSAGE_SELF, &before);
    wall = WallSeconds();
    if (mode == "direct") {
      for (int64_t i = 0; i < count && ok; ++i) {
        LARGE_INTEGER move;
        move.QuadPart = (i % blocks) * size;
        ULONG read = 0;
        ok = SUCCEEDED(stream->Seek(move, STREAM_SEEK_SET, nullptr)) &&
             stream->Read(buffers[0].data(), static_cast<ULONG>(size), &read) == S_OK &&
             read == size;
      }
    } else if (mode == "sync") {
      for (int64_t i = 0; i < count && ok; ++i) {
        ok = engine.SyncRead((i % blocks) * size, static_cast<LONG>(size), buffers[0].data()) ==
             S_OK;
      }
    } else {
      int64_t queued = 0;
      auto queue = [&](size_t slot) {
        return engine.QueueRequest((queued++ % blocks) * size, static_cast<LONG>(size),
                                   ReadAlignment::kAligned, buffers[slot].data(), nullptr,
                                   slot) == S_OK;
      };
      for (size_t slot = 0; slot < static_cast<size_t>(inFlight) && queued < count && ok; ++slot) {
        ok = queue(slot);
      }
      for (int64_t collected = 0; collected < count && ok; ++collected) {
        IMediaSample* context = nullptr;
        DWORD_PTR slot = 0;
        LONG actual = 0;
        ok = engine.WaitForNext(INFINITE, &context, &slot, &actual) == S_OK && actual == size;
        if (ok && queued < count) ok = queue(slot);
      }
    }
    wall = WallSeconds() - wall;
    getrusage(RUSAGE_SELF, &after);
  }
  stream->Release();
  if (!ok) {
    std::fprintf(stderr, "request_cost: a read failed\n");
    return 1;
  }
  const double reads = static_cast<double>(count);
  const double cpu = Seconds(after.ru_utime) + Seconds(after.ru_stime) - Seconds(before.ru_utime) -
                     Seconds(before.ru_stime);
  std::printf(
      "%s %lld x %lld B (in flight %lld): %.4f voluntary and %.4f involuntary context switches, "
      "%.0f ns wall, %.0f ns CPU per read\n",
      mode.c_str(), static_cast<long long>(count), static_cast<long long>(size),
      static_cast<long long>(inFlight),
      static_cast<double>(after.ru_nvcsw - before.ru_nvcsw) / reads,
      static_cast<double>(after.ru_nivcsw - before.ru_nivcsw) / reads, wall * 1e9 / reads,
      cpu * 1e9 / reads);
  return 0;
}
