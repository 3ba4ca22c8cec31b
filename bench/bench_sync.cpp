// The platform's events, waits and critical sections against std::mutex and
// std::condition_variable doing the same work in the same run.
//
// Ping-pong: two threads hand a turn back and forth; one iteration is one round trip
// (two hand-overs). The figures that matter are the ratios printed at the end.
#include <benchmark/benchmark.h>
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ratio_report.h"

namespace {

// Reference: the same hand-over written with a mutex and a condition variable.
void BM_PingPongCondVar(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable changed;
  int turn = 0;  // 0: main thread's, 1: partner's, 2: stop; guarded by mutex
  std::thread partner([&] {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return turn != 0; });
      if (turn == 2) return;
      turn = 0;
      changed.notify_one();
    }
  });
  for (auto _ : state) {
    std::unique_lock<std::mutex> lock(mutex);
    turn = 1;
    changed.notify_one();
    changed.wait(lock, [&] { return turn == 0; });
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    turn = 2;
  }
  changed.notify_one();
  partner.join();
}

struct EventPair {
  HANDLE ping = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE pong = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ~EventPair() {
    CloseHandle(ping);
    CloseHandle(pong);
    CloseHandle(stop);
  }
};

// Automatic-reset events with SetEvent + WaitForSingleObject on both sides.
void BM_PingPongEvents(benchmark::State& state) {
  EventPair events;
  std::atomic<bool> stopping{false};
  std::thread partner([&] {
    for (;;) {
      WaitForSingleObject(events.ping, INFINITE);
      if (stopping.load()) return;
      SetEvent(events.pong);
    }
  });
  for (auto _ : state) {
    SetEvent(events.ping);
    WaitForSingleObject(events.pong, INFINITE);
  }
  stopping.store(true);
  SetEvent(events.ping);
  partner.join();
}

// The same, the partner waiting with WaitForMultipleObjects on {stop, ping} and the
// main thread on {stop, pong}, as a worker waiting for "work or shutdown" does.
void BM_PingPongWaitMultiple(benchmark::State& state) {
  EventPair events;
  std::thread partner([&] {
    HANDLE waits[2] = {events.stop, events.ping};
    while (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
      SetEvent(events.pong);
    }
  });
  HANDLE waits[2] = {events.stop, events.pong};
  for (auto _ : state) {
    SetEvent(events.ping);
    WaitForMultipleObjects(2, waits, FALSE, INFINITE);
  }
  SetEvent(events.stop);
  partner.join();
}

// Paths that need no waiting.
void BM_RecursiveMutexUncontended(benchmark::State& state) {
  std::recursive_mutex mutex;
  for (auto _ : state) {
    mutex.lock();
    mutex.unlock();
  }
}

void BM_CriticalSectionUncontended(benchmark::State& state) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  for (auto _ : state) {
    EnterCriticalSection(&section);
    LeaveCriticalSection(&section);
  }
  DeleteCriticalSection(&section);
}

// Reference for the next one: set a flag that is already set and wait for it with a
// mutex and condition variable.
void BM_SetFlagAndWaitCondVar(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable changed;
  bool flag = true;  // guarded by mutex
  for (auto _ : state) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      flag = true;
    }
    changed.notify_all();
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return flag; });
    benchmark::DoNotOptimize(flag);
  }
}

void BM_SetSignalledEventAndWait(benchmark::State& state) {
  HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  for (auto _ : state) {
    SetEvent(event);
    benchmark::DoNotOptimize(WaitForSingleObject(event, INFINITE));
  }
  CloseHandle(event);
}

// The machines this runs on are shared: each ping-pong is measured in several short
// repetitions, interleaved at random with the others (see main), and compared by median.
BENCHMARK(BM_PingPongCondVar)->UseRealTime()->MinTime(0.2)->Repetitions(9);
BENCHMARK(BM_PingPongEvents)->UseRealTime()->MinTime(0.2)->Repetitions(9);
BENCHMARK(BM_PingPongWaitMultiple)->UseRealTime()->MinTime(0.2)->Repetitions(9);
BENCHMARK(BM_RecursiveMutexUncontended)->MinTime(0.1)->Repetitions(5);
BENCHMARK(BM_CriticalSectionUncontended)->MinTime(0.1)->Repetitions(5);
BENCHMARK(BM_SetFlagAndWaitCondVar)->MinTime(0.1)->Repetitions(5);
BENCHMARK(BM_SetSignalledEventAndWait)->MinTime(0.1)->Repetitions(5);

// Time of `name` over time of `reference` (medians of the repetitions).
void PrintRatio(const RatioReporter& reporter, const char* name, const char* reference) {
  const double ratio = reporter.TimeRatio(name, reference);
  if (ratio <= 0) return;
  std::printf("ratio %-30s / %-30s = %.2f\n", name, reference, ratio);
}

void PrintSummary(const RatioReporter& reporter) {
  std::printf("\nCost relative to the reference (below 1 is faster):\n");
  PrintRatio(reporter, "BM_PingPongEvents", "BM_PingPongCondVar");
  PrintRatio(reporter, "BM_PingPongWaitMultiple", "BM_PingPongCondVar");
  PrintRatio(reporter, "BM_CriticalSectionUncontended", "BM_RecursiveMutexUncontended");
  PrintRatio(reporter, "BM_SetSignalledEventAndWait", "BM_SetFlagAndWaitCondVar");
}

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarks(argc, argv, {"--benchmark_enable_random_interleaving=true"}, PrintSummary);
}
