// MemoryAllocator across threads: GetBuffer waiters woken by ReleaseBuffer and by
// Decommit, exclusive hand-out under contention, concurrent last releases, and
// ReleaseBuffer racing SetNotify. No test has a time limit: each waits for a state.
#include <gtest/gtest.h>
#include <strmif.h>
#include <vfwmsgs.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "buffer_test_util.h"
#include "buffers/memory_allocator.h"
#include "foundation/auto_lock.h"
#include "foundation/counted_object.h"
#include "support/call_elsewhere.h"
#include "support/notify_counter.h"

namespace streampull {

namespace {

// A MemoryAllocator that lets the test see how many GetBuffer calls are waiting.
class ProbeAllocator : public MemoryAllocator {
 public:
  explicit ProbeAllocator(HRESULT* status) : MemoryAllocator(nullptr, status) {}
  LONG Waiters() {
    AutoLock guard(&lock);
    return waiterCount;
  }
};

struct Probe {
  ProbeAllocator* object = nullptr;
  ComPtr<IMemAllocatorCallbackTemp> allocator;
};

Probe MakeProbe(ALLOCATOR_PROPERTIES wanted) {
  Probe probe;
  HRESULT status = S_OK;
  probe.object = new ProbeAllocator(&status);
  EXPECT_EQ(S_OK, status);
  IMemAllocatorCallbackTemp* iface = probe.object;
  iface->AddRef();
  probe.allocator.Attach(iface);
  ALLOCATOR_PROPERTIES granted;
  EXPECT_EQ(S_OK, iface->SetProperties(&wanted, &granted));
  EXPECT_EQ(S_OK, iface->Commit());
  return probe;
}

template <class Predicate>
void WaitUntil(Predicate done) {
  while (!done()) std::this_thread::yield();
}

ComPtr<IMediaSample> TakeNow(IMemAllocator* allocator) {
  ComPtr<IMediaSample> sample;
  EXPECT_EQ(S_OK, allocator->GetBuffer(sample.Receive(), nullptr, nullptr, AM_GBF_NOWAIT));
  return sample;
}

TEST(AllocatorThreads, ReleaseBufferWakesBlockedGetBufferCalls) {
  Probe probe = MakeProbe(Props(1, 32));
  ComPtr<IMediaSample> held = TakeNow(probe.allocator.Get());
  BYTE* heldBuffer = nullptr;
  held->GetPointer(&heldBuffer);

  constexpr int kWaiters = 4;
  std::vector<HRESULT> results(kWaiters, E_FAIL);
  std::vector<BYTE*> buffers(kWaiters, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kWaiters; ++i) {
    threads.emplace_back([&, i] {
      ComPtr<IMediaSample> sample;
      results[i] = probe.allocator->GetBuffer(sample.Receive(), nullptr, nullptr, 0);
      if (sample) sample->GetPointer(&buffers[i]);
    });  // the sample goes back at once, for the next waiter
  }
  WaitUntil([&] { return probe.object->Waiters() == kWaiters; });
  held.Reset();
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kWaiters; ++i) {
    EXPECT_EQ(S_OK, results[i]) << "waiter " << i;
    EXPECT_EQ(heldBuffer, buffers[i]);
  }
  EXPECT_EQ(1, FreeCount(probe.allocator.Get()));
  probe.allocator->Decommit();
}

TEST(AllocatorThreads, DecommitWakesBlockedGetBufferCallsWithNotCommitted) {
  Probe probe = MakeProbe(Props(1, 32));
  ComPtr<IMediaSample> held = TakeNow(probe.allocator.Get());

  constexpr int kWaiters = 3;
  std::vector<HRESULT> results(kWaiters, E_FAIL);
  std::vector<IMediaSample*> samples(kWaiters, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kWaiters; ++i) {
    threads.emplace_back(
        [&, i] { results[i] = probe.allocator->GetBuffer(&samples[i], nullptr, nullptr, 0); });
  }
  WaitUntil([&] { return probe.object->Waiters() == kWaiters; });
  EXPECT_EQ(S_OK, probe.allocator->Decommit());
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kWaiters; ++i) {
    EXPECT_EQ(VFW_E_NOT_COMMITTED, results[i]) << "waiter " << i;
    EXPECT_EQ(nullptr, samples[i]);
  }
  EXPECT_EQ(0, probe.object->Waiters());
  held.Reset();  // completes the decommit
}

TEST(AllocatorThreads, EachSampleHasOneHolderAtATimeUnderContention) {
  constexpr int kBuffers = 3, kThreads = 4, kRounds = 2000, kBytes = 64;
  ComPtr<IMemAllocatorCallbackTemp> allocator = MakeCommitted(Props(kBuffers, kBytes));
  NotifyCounter notify;
  allocator->SetNotify(&notify);
  std::atomic<int> corrupted{0}, failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        ComPtr<IMediaSample> sample;
        if (allocator->GetBuffer(sample.Receive(), nullptr, nullptr, 0) != S_OK) {
          ++failures;
          continue;
        }
        BYTE* buffer = nullptr;
        sample->GetPointer(&buffer);
        const BYTE mark = static_cast<BYTE>(t * 50 + round % 50);
        std::memset(buffer, mark, kBytes);
        std::this_thread::yield();
        for (int i = 0; i < kBytes; ++i) {
          if (buffer[i] != mark) {
            ++corrupted;
            break;
          }
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0, failures.load());
  EXPECT_EQ(0, corrupted.load()) << "a buffer was handed to two holders";
  EXPECT_EQ(kBuffers, FreeCount(allocator.Get()));
  EXPECT_EQ(kThreads * kRounds, notify.Notifications());
  allocator->Decommit();
  allocator->SetNotify(nullptr);
}

TEST(AllocatorThreads, ConcurrentReleasesRecycleTheSampleExactlyOnce) {
  constexpr int kHolders = 4, kRounds = 100;
  ComPtr<IMemAllocatorCallbackTemp> allocator = MakeCommitted(Props(1, 16));
  NotifyCounter notify;
  allocator->SetNotify(&notify);
  for (int round = 0; round < kRounds; ++round) {
    IMediaSample* sample = nullptr;
    ASSERT_EQ(S_OK, allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT));
    for (int i = 1; i < kHolders; ++i) sample->AddRef();
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kHolders; ++i) {
      threads.emplace_back([&] {
        ++ready;
        WaitUntil([&] { return ready.load() == kHolders; });
        sample->Release();
      });
    }
    for (std::thread& t : threads) t.join();
    ASSERT_EQ(round + 1, notify.Notifications());
    ASSERT_EQ(1, FreeCount(allocator.Get()));
  }
  allocator->Decommit();
  allocator->SetNotify(nullptr);
}

TEST(AllocatorThreads, ReleaseBufferRacingSetNotifyKeepsTheCallbackAlive) {
  constexpr long kCallsDuringSwap = 200;
  ComPtr<IMemAllocatorCallbackTemp> allocator = MakeCommitted(Props(1, 16));
  std::atomic<long> swaps{0}, calls{0};
  std::atomic<bool> done{false};
  std::thread releaser([&] {
    while (calls.load() < kCallsDuringSwap) {
      ComPtr<IMediaSample> sample;
      allocator->GetBuffer(sample.Receive(), nullptr, nullptr, 0);
    }
    done = true;
  });
  // Each callback deletes itself at its last release and, inside NotifyRelease, waits
  // until SetNotify has dropped it. Unless ReleaseBuffer holds its own reference for
  // the call, the callback is freed under it and the sanitizer reports the use.
  while (!done.load()) {
    NotifyCounter* callback = new NotifyCounter(true);
    callback->onNotify = [&swaps, &calls] {
      const long seen = swaps.load();
      WaitUntil([&] { return swaps.load() != seen; });
      ++calls;
    };
    allocator->SetNotify(callback);
    callback->Release();
    allocator->SetNotify(nullptr);
    ++swaps;
  }
  releaser.join();
  EXPECT_EQ(1, FreeCount(allocator.Get()));
  allocator->Decommit();
}

// SetNotify releases the callback it replaces after leaving the allocator's lock: that
// callback's last Release waits here for another thread to take a sample from the
// allocator and give it back, which needs the lock. Under the lock the two would wait for
// each other for ever (CallElsewhere's fail-safe turns that into a failure).
TEST(AllocatorThreads, SetNotifyReleasesTheReplacedCallbackOutsideTheLock) {
  ComPtr<IMemAllocatorCallbackTemp> allocator = MakeCommitted(Props(1, 16));
  NotifyCounter replaced;  // test-owned: the allocator holds its only reference
  ASSERT_EQ(S_OK, allocator->SetNotify(&replaced));
  HRESULT taken = E_UNEXPECTED;
  CallElsewhere user([&] {
    ComPtr<IMediaSample> sample;
    taken = allocator->GetBuffer(sample.Receive(), nullptr, nullptr, AM_GBF_NOWAIT);
  });
  bool used = false;
  replaced.onLastRelease = [&] { used = user.StartAndWait(); };

  EXPECT_EQ(S_OK, allocator->SetNotify(nullptr));
  user.Join();
  EXPECT_TRUE(used) << "the replaced callback was released under the allocator's lock";
  EXPECT_EQ(S_OK, taken);
  EXPECT_EQ(0, replaced.RefCount());
  EXPECT_EQ(0, replaced.Notifications()) << "the sample came back after the callback went";
  EXPECT_EQ(1, FreeCount(allocator.Get()));
  allocator->Decommit();
}

// A sample's last Release reaches ReleaseBuffer holding no reference on the allocator.
// While the release callback runs, the host decommits (the sample being back, that ends
// at once) and drops its last reference: the allocator, and with it the module's last
// live object, must stay until the returning call has left it.
TEST(AllocatorThreads, TheAllocatorOutlivesTheReleaseBufferCallInsideIt) {
  const LONG base = LiveObjectCount;
  IMemAllocator* raw = nullptr;
  ASSERT_EQ(S_OK, NewMemoryAllocator(&raw));
  ComPtr<IMemAllocatorCallbackTemp> callbackTemp;
  ASSERT_EQ(S_OK, raw->QueryInterface(IID_IMemAllocatorCallbackTemp,
                                      reinterpret_cast<void**>(callbackTemp.Receive())));
  std::atomic<bool> inside{false}, leave{false};
  NotifyCounter notify;
  notify.onNotify = [&] {
    inside = true;
    WaitUntil([&] { return leave.load(); });
  };
  ASSERT_EQ(S_OK, callbackTemp->SetNotify(&notify));
  ALLOCATOR_PROPERTIES request = Props(1, 16), granted;
  ASSERT_EQ(S_OK, raw->SetProperties(&request, &granted));
  ASSERT_EQ(S_OK, raw->Commit());
  IMediaSample* sample = nullptr;
  ASSERT_EQ(S_OK, raw->GetBuffer(&sample, nullptr, nullptr, 0));

  std::thread releaser([sample] { sample->Release(); });
  WaitUntil([&] { return inside.load(); });
  EXPECT_EQ(S_OK, raw->Decommit());
  callbackTemp.Reset();
  raw->Release();  // the host's last reference
  EXPECT_EQ(base + 1, LiveObjectCount) << "destroyed while ReleaseBuffer was still inside it";
  leave = true;
  releaser.join();
  EXPECT_EQ(base, LiveObjectCount);
  EXPECT_EQ(1, notify.Notifications());
  EXPECT_EQ(0, notify.RefCount());
}

TEST(AllocatorThreads, DecommitEndsBusyTakersAndTheLastReturnDestroysTheAllocator) {
  constexpr int kThreads = 4, kBuffers = 2;
  const LONG base = LiveObjectCount;
  IMemAllocator* raw = nullptr;
  ASSERT_EQ(S_OK, NewMemoryAllocator(&raw));
  ALLOCATOR_PROPERTIES request = Props(kBuffers, 128), granted;
  ASSERT_EQ(S_OK, raw->SetProperties(&request, &granted));
  ASSERT_EQ(S_OK, raw->Commit());

  std::atomic<long> taken{0};
  std::vector<HRESULT> endings(kThreads, S_OK);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread holds its own reference while it calls the allocator.
    raw->AddRef();
    threads.emplace_back([&, t] {
      HRESULT hr;
      for (;;) {
        IMediaSample* sample = nullptr;
        hr = raw->GetBuffer(&sample, nullptr, nullptr, 0);
        if (hr != S_OK) break;
        ++taken;
        std::this_thread::yield();
        sample->Release();
      }
      endings[t] = hr;
      raw->Release();
    });
  }
  WaitUntil([&] { return taken.load() >= 500; });
  EXPECT_EQ(S_OK, raw->Decommit());
  raw->Release();
  for (std::thread& t : threads) t.join();
  for (HRESULT hr : endings) EXPECT_EQ(VFW_E_NOT_COMMITTED, hr);
  EXPECT_EQ(base, LiveObjectCount) << "the allocator outlived its last reference";
}

}  // namespace

}  // namespace streampull
