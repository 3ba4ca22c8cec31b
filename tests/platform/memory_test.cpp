// Virtual memory, task memory and the test-only failure injection.
#include <gtest/gtest.h>
#include <objbase.h>
#include <platform_test_controls.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "test_thread.h"

namespace {

TEST(SystemInfo, ReportsPageSizeAndGranularity) {
  SYSTEM_INFO info;
  // The 0xCC fill makes any field GetSystemInfo leaves unwritten show up as 0xCCCCCCCC, so a match
  // cannot come from leftover stack contents.
  std::memset(&info, 0xCC, sizeof info);
  GetSystemInfo(&info);
  EXPECT_EQ(info.dwPageSize, 4096u);
  // The tests below check block alignment against this 65536-byte granularity.
  EXPECT_EQ(info.dwAllocationGranularity, 65536u);
  EXPECT_GE(info.dwNumberOfProcessors, 1u);
}

// Each instance runs with one block size from the Sizes list.
class VirtualBlock : public ::testing::TestWithParam<SIZE_T> {};

// Every block is aligned to the granularity, zero-filled, writable over its whole size,
// and released whole by MEM_RELEASE with size 0.
TEST_P(VirtualBlock, IsAlignedZeroedWritableAndReleasedWhole) {
  const SIZE_T size = GetParam();
  std::vector<BYTE*> blocks;
  for (int i = 0; i < 3; ++i) {  // several, so that alignment is not a lucky accident
    BYTE* block = static_cast<BYTE*>(VirtualAlloc(nullptr, size, MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 65536, 0u);
    bool allZero = true;
    // Every byte is checked, so sizes such as 4095 and 65537 also cover the partly used last page.
    for (SIZE_T at = 0; at < size; ++at) allZero = allZero && block[at] == 0;
    EXPECT_TRUE(allZero);
    std::memset(block, 0xA5, size);
    blocks.push_back(block);
  }
  for (BYTE* block : blocks) {
    // The last byte is read back only after all three blocks exist and were filled, so a block
    // that overlapped another would have failed the zero check first.
    EXPECT_EQ(block[size - 1], 0xA5);
    // The refused call must leave the block in place, which is why the release with size 0 that
    // follows still succeeds.
    EXPECT_FALSE(VirtualFree(block, size, MEM_RELEASE));  // release takes size 0
    EXPECT_TRUE(VirtualFree(block, 0, MEM_RELEASE));
    EXPECT_FALSE(VirtualFree(block, 0, MEM_RELEASE));  // already gone
  }
}

// The sizes are one byte, just under and exactly one page, exactly one granule and one byte over
// it, and 3 << 20 = 3145728 bytes.
INSTANTIATE_TEST_SUITE_P(Sizes, VirtualBlock,
                         ::testing::Values(1, 4095, 4096, 65536, 65537, 3 << 20));

TEST(VirtualMemory, ReserveThenCommitAndDecommit) {
  // 1 << 20 reserves 1048576 bytes with no page committed yet.
  BYTE* block = static_cast<BYTE*>(VirtualAlloc(nullptr, 1 << 20, MEM_RESERVE, PAGE_READWRITE));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 65536, 0u);
  // Committing 100 bytes commits the whole page at offset 8192; the result is that page-aligned
  // address.
  BYTE* page = static_cast<BYTE*>(VirtualAlloc(block + 8192, 100, MEM_COMMIT, PAGE_READWRITE));
  EXPECT_EQ(page, block + 8192);
  page[99] = 1;
  EXPECT_TRUE(VirtualFree(block + 8192, 4096, MEM_DECOMMIT));
  page = static_cast<BYTE*>(VirtualAlloc(block + 8192, 4096, MEM_COMMIT, PAGE_READWRITE));
  ASSERT_EQ(page, block + 8192);
  EXPECT_EQ(page[99], 0);  // committed again: fresh zero page
  // 2 << 20 = 2097152 lies past the end of the 1 MiB reservation, so this commit is refused.
  EXPECT_EQ(VirtualAlloc(block + (2 << 20), 4096, MEM_COMMIT, PAGE_READWRITE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
  EXPECT_TRUE(VirtualFree(block, 0, MEM_RELEASE));
  // The whole reservation is already released here, so releasing an address inside it fails.
  EXPECT_FALSE(VirtualFree(block + 4096, 0, MEM_RELEASE));
}

TEST(TaskMemory, AllocatesReallocatesAndFrees) {
  char* block = static_cast<char*>(CoTaskMemAlloc(16));
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "0123456789abcdef", 16);
  block = static_cast<char*>(CoTaskMemRealloc(block, 4096));
  ASSERT_NE(block, nullptr);
  // The grown block keeps the first 16 bytes written before the reallocation.
  EXPECT_EQ(std::memcmp(block, "0123456789abcdef", 16), 0);
  // Because a size of 0 frees the block and returns null, the block is not freed again.
  EXPECT_EQ(CoTaskMemRealloc(block, 0), nullptr);  // frees it
  CoTaskMemFree(nullptr);
  // Even a zero-byte request returns a block, and that block still has to be freed.
  void* empty = CoTaskMemAlloc(0);
  EXPECT_NE(empty, nullptr);
  CoTaskMemFree(empty);
}

// Calls one controlled operation; returns whether it succeeded and cleans up after it.
bool CallOnce(PlatformFault kind) {
  // Each case makes exactly one call of its kind, which the fault controls count, and undoes what
  // it made; kFaultCount names no operation and ends in false.
  switch (kind) {
    case kFaultTaskMemory: {
      void* block = CoTaskMemAlloc(8);
      // CoTaskMemFree takes null, as the TaskMemory test shows, so the block is freed before its
      // result is checked.
      CoTaskMemFree(block);
      return block != nullptr;
    }
    case kFaultVirtualMemory: {
      void* block = VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_READWRITE);
      if (block) VirtualFree(block, 0, MEM_RELEASE);
      return block != nullptr;
    }
    case kFaultThread: {
      HANDLE thread = CreateThread(
          nullptr, 0, [](LPVOID) -> DWORD { return 0; }, nullptr, 0, nullptr);
      if (thread) {
        // The thread is joined before its handle is closed, so no thread from this call outlives
        // it.
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
      }
      return thread != nullptr;
    }
    case kFaultEvent: {
      HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
      if (event) CloseHandle(event);
      return event != nullptr;
    }
    case kFaultSemaphore: {
      HANDLE semaphore = CreateSemaphoreA(nullptr, 0, 0x7FFFFFFF, nullptr);
      if (semaphore) CloseHandle(semaphore);
      return semaphore != nullptr;
    }
    case kFaultCount:
      break;
  }
  return false;
}

struct FaultCase {
  const char* name;
  PlatformFault kind;
  // The value GetLastError must return after the injected failure of this kind.
  DWORD error;
};

class FaultInjection : public ::testing::TestWithParam<FaultCase> {
 protected:
  // Reset before and after each test, so counts and armed failures do not leak between tests.
  void SetUp() override { PlatformResetFaults(); }
  void TearDown() override { PlatformResetFaults(); }
};

// The n-th next call fails once with the kind's error; calls before and after succeed
// and every call is counted.
TEST_P(FaultInjection, FailsExactlyTheNthCall) {
  const FaultCase& c = GetParam();
  // This first call happens before arming but is still counted, which makes four calls in all.
  CallOnce(c.kind);
  // The count starts after the call above: the next call is the first and succeeds, and the one
  // after it is the second and fails.
  PlatformFailNthCall(c.kind, 2);
  EXPECT_TRUE(CallOnce(c.kind));
  // Clearing the error first shows that the value read next was set by the failed call.
  SetLastError(0);
  EXPECT_FALSE(CallOnce(c.kind));
  EXPECT_EQ(GetLastError(), c.error);
  EXPECT_TRUE(CallOnce(c.kind));
  // Four calls: the one before arming, the success, the injected failure and the success after it.
  EXPECT_EQ(PlatformCallCount(c.kind), 4);
  EXPECT_EQ(PlatformTotalCallCount(), 4);
}

TEST_P(FaultInjection, ResetClearsAPendingFailure) {
  PlatformFailNthCall(GetParam().kind, 1);
  PlatformResetFaults();
  EXPECT_TRUE(CallOnce(GetParam().kind));
  PlatformFailNthCall(GetParam().kind, 1);
  // Arming again with 0 replaces the pending first-call failure, so the next call succeeds.
  PlatformFailNthCall(GetParam().kind, 0);
  EXPECT_TRUE(CallOnce(GetParam().kind));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FaultInjection,
    ::testing::Values(FaultCase{"TaskMemory", kFaultTaskMemory, ERROR_OUTOFMEMORY},
                      FaultCase{"VirtualMemory", kFaultVirtualMemory, ERROR_NOT_ENOUGH_MEMORY},
                      FaultCase{"Thread", kFaultThread, ERROR_NO_SYSTEM_RESOURCES},
                      FaultCase{"Event", kFaultEvent, ERROR_NO_SYSTEM_RESOURCES},
                      FaultCase{"Semaphore", kFaultSemaphore, ERROR_NO_SYSTEM_RESOURCES}),
    [](const auto& info) { return std::string(info.param.name); });

// The way a "fail at every point" test uses the controls: count the calls of one run,
// then fail each of them in turn and see exactly that one fail.
TEST(FaultInjectionSweep, FailsEachCallOfARunInTurn) {
  // Six calls over all five kinds, with TaskMemory twice, so the count for one kind differs from
  // the total.
  const PlatformFault kRun[] = {kFaultEvent,      kFaultTaskMemory, kFaultSemaphore,
                                kFaultTaskMemory, kFaultThread,     kFaultVirtualMemory};
  auto run = [&](std::vector<bool>* results) {
    for (PlatformFault kind : kRun) results->push_back(CallOnce(kind));
  };
  PlatformResetFaults();
  std::vector<bool> clean;
  run(&clean);
  const LONG calls = PlatformTotalCallCount();
  ASSERT_EQ(calls, 6);
  EXPECT_EQ(PlatformCallCount(kFaultTaskMemory), 2);
  for (LONG n = 1; n <= calls; ++n) {
    PlatformResetFaults();
    // The n-th call of any kind fails; for example, n = 4 fails the second TaskMemory call, so
    // results[3] is false.
    PlatformFailAnyNth(n);
    std::vector<bool> results;
    run(&results);
    // Only the call at index n - 1 may fail; every other call must succeed.
    for (LONG i = 0; i < calls; ++i) EXPECT_EQ(results[i], i != n - 1) << "failing call " << n;
  }
  PlatformResetFaults();
}

TEST(FaultInjectionThreads, CountsCallsFromEveryThread) {
  PlatformResetFaults();
  {
    TestThread a([] {
      for (int i = 0; i < 500; ++i) CallOnce(kFaultTaskMemory);
    });
    TestThread b([] {
      for (int i = 0; i < 500; ++i) CallOnce(kFaultEvent);
    });
  }
  // The two TestThreads themselves were created through CreateThread.
  EXPECT_EQ(PlatformCallCount(kFaultTaskMemory), 500);
  EXPECT_EQ(PlatformCallCount(kFaultEvent), 500);
  // Only the two TestThreads count here, because neither thread routine calls CallOnce with
  // kFaultThread.
  EXPECT_EQ(PlatformCallCount(kFaultThread), 2);
  PlatformResetFaults();
}

}  // namespace
