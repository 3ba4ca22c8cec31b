// MemoryAllocator: what it asks of the platform (counted by the stand-in) and how it
// handles each failure (forced by the stand-in).
#include <gtest/gtest.h>
#include <platform_test_controls.h>

#include "allocator_test_fixture.h"

SP_DEFINE_ALLOCATION_HOOKS()

namespace streampull {

namespace {

// Commits `allocator`, which must take exactly one block of virtual memory, then takes its
// `count` samples (into `samples`, their buffers into `buffers`), after which no sample is
// left. Call it inside ASSERT_NO_FATAL_FAILURE.
void CommitAndTakeAll(IMemAllocator* allocator, int count,
                      std::vector<ComPtr<IMediaSample>>* samples, std::vector<BYTE*>* buffers) {
  PlatformResetFaults();
  ASSERT_EQ(S_OK, allocator->Commit());
  // A count of one shows that all `count` buffers come from a single block, not one block per
  // buffer.
  EXPECT_EQ(1, PlatformCallCount(kFaultVirtualMemory));
  for (int i = 0; i < count; ++i) {
    // Each Take hands out a new sample. Its buffer is recorded so that callers can check the
    // layout and the hand-out order.
    samples->push_back(Take(allocator));
    ASSERT_TRUE(samples->back());
    buffers->push_back(BufferOf(samples->back().Get()));
  }
  // A further request must time out. This proves the allocator holds exactly `count` samples and
  // not more.
  Take(allocator, VFW_E_TIMEOUT);
}

TEST_F(AllocatorTest, CommitRefusesPropertiesThatAreNotPositive) {
  const struct {
    const char* name;
    bool setProperties;
    ALLOCATOR_PROPERTIES request;
  } cases[] = {
      {"never set", false, Props(0, 0, 0, 0)},
      {"no buffers", true, Props(0, 100, 1, 0)},
      {"negative count", true, Props(-1, 100, 1, 0)},
      {"empty buffers", true, Props(2, 0, 1, 0)},
      {"negative size", true, Props(2, -5, 1, 0)},
      // Passes the granularity test (0x80000000 shares no bit with 0x10000).
      {"negative alignment", true, Props(2, 100, -0x7FFFFFFF, 0)},
  };
  // Each case gets a fresh allocator, so no properties or state carry over from the case before
  // it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<IMemAllocator> allocator;
    ASSERT_EQ(S_OK, NewMemoryAllocator(allocator.Receive()));
    if (c.setProperties) {
      ALLOCATOR_PROPERTIES request = c.request, granted;
      ASSERT_EQ(S_OK, allocator->SetProperties(&request, &granted));
    }
    PlatformResetFaults();
    EXPECT_EQ(VFW_E_SIZENOTSET, allocator->Commit());
    // No virtual memory is asked for: the properties are refused before any block is requested.
    EXPECT_EQ(0, PlatformCallCount(kFaultVirtualMemory));
    // The out pointer starts as a non-null value (its own address), so the check below proves that
    // the failing GetBuffer wrote nullptr.
    IMediaSample* sample = reinterpret_cast<IMediaSample*>(&sample);
    // Because Commit failed, the allocator never became committed and refuses to hand out buffers.
    EXPECT_EQ(VFW_E_NOT_COMMITTED, allocator->GetBuffer(&sample, nullptr, nullptr, 0));
    EXPECT_EQ(nullptr, sample);
  }
}

// 0x10000 buffers of 0x10000 bytes make 0x100000000 bytes, which wraps to 0 in 32 bits. Commit
// must refuse this instead of requesting a truncated block.
TEST_F(AllocatorTest, CommitRefusesABlockLargerThanA32BitSize) {
  ComPtr<IMemAllocatorCallbackTemp> allocator = MakeAllocator(Props(0x10000, 0x10000));
  PlatformResetFaults();
  EXPECT_EQ(E_OUTOFMEMORY, allocator->Commit());
  EXPECT_EQ(0, PlatformCallCount(kFaultVirtualMemory)) << "no short block may be allocated";
  // After the refused Commit the allocator stays decommitted.
  Take(allocator.Get(), VFW_E_NOT_COMMITTED);
}

TEST_F(AllocatorTest, BuffersAreCarvedFromOneBlockAndHandedOutLastInFirstOut) {
  // 100 + prefix 8 rounded to 64: stride 128, buffer 120.
  ComPtr<IMemAllocatorCallbackTemp> allocator = MakeAllocator(Props(3, 100, 64, 8));
  std::vector<ComPtr<IMediaSample>> samples;
  std::vector<BYTE*> buffers;
  // Takes all three samples, checks that one virtual block was requested, and checks that no
  // fourth sample exists.
  ASSERT_NO_FATAL_FAILURE(CommitAndTakeAll(allocator.Get(), 3, &samples, &buffers));
  for (const ComPtr<IMediaSample>& sample : samples) {
    // A freshly handed-out sample reports its whole buffer as data.
    EXPECT_EQ(120, sample->GetSize());
    EXPECT_EQ(120, sample->GetActualDataLength());
  }
  // The last sample made (the highest slot) comes out first.
  EXPECT_EQ(buffers[0], buffers[1] + 128);
  EXPECT_EQ(buffers[1], buffers[2] + 128);
  // buffers[2] is slot 0, so stepping back over its 8-byte prefix gives the start of the block.
  const BYTE* block = buffers[2] - 8;
  // Virtual memory blocks start on the 65536-byte allocation granularity, so a block start that is
  // not aligned would mean the slot arithmetic is off.
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(block) % 65536) << "slot 0 starts the block";
  // Writing from each prefix start over a full stride touches every byte of every slot; any slot
  // outside the block would fault.
  for (BYTE* buffer : buffers) std::memset(buffer - 8, 0x5A, 128);  // prefix and buffer usable

  // Released samples come back on top of the list.
  samples[1].Reset();
  // The next request returns the buffer just released, so the free list is last in, first out.
  EXPECT_EQ(buffers[1], BufferOf(Take(allocator.Get()).Get()));
  // All samples are returned before Decommit, so the decommit finishes at once instead of staying
  // pending.
  samples.clear();
  allocator->Decommit();
}

TEST_F(AllocatorTest, DecommitWithASampleOutWaitsForItAndACommitMeanwhileAllocatesNothing) {
  ComPtr<IMemAllocatorCallbackTemp> allocator = MakeCommitted(Props(2, 64));
  ComPtr<IMediaSample> out = Take(allocator.Get());
  BYTE* buffer = BufferOf(out.Get());

  // With a sample still out, Decommit succeeds but stays pending until that sample comes back.
  EXPECT_EQ(S_OK, allocator->Decommit());
  std::memset(buffer, 1, 64);  // still valid storage
  // While a decommit is pending, no new buffer is handed out.
  Take(allocator.Get(), VFW_E_NOT_COMMITTED);
  EXPECT_EQ(S_OK, allocator->Decommit());  // again: still pending

  // Resets both the platform counters and the heap counters, so the Commit below is measured
  // alone.
  PlatformResetFaults();
  allocation_hooks::Reset();
  // A Commit during a pending decommit reuses the existing storage: it makes no platform calls and
  // no heap allocations.
  EXPECT_EQ(S_OK, allocator->Commit());  // back to committed, nothing built
  EXPECT_EQ(0, PlatformTotalCallCount());
  EXPECT_EQ(0, allocation_hooks::Count());
  // Only the one sample that is not out counts as free.
  EXPECT_EQ(1, FreeCount(allocator.Get()));
  out.Reset();
  // The returned sample goes back onto the free list rather than being torn down, because the
  // Commit cancelled the pending decommit.
  EXPECT_EQ(2, FreeCount(allocator.Get()));
  Take(allocator.Get());
  allocator->Decommit();
}

TEST_F(AllocatorTest, StorageOutlivesDecommitAndIsRebuiltOnlyForNewProperties) {
  ComPtr<IMemAllocatorCallbackTemp> allocator = MakeCommitted(Props(2, 64));
  // Takes both samples and records their buffers. Both ComPtrs release when the lambda returns, so
  // the samples are back afterwards.
  auto addresses = [&] {
    ComPtr<IMediaSample> a = Take(allocator.Get()), b = Take(allocator.Get());
    return std::vector<BYTE*>{BufferOf(a.Get()), BufferOf(b.Get())};
  };
  const std::vector<BYTE*> first = addresses();
  ASSERT_EQ(S_OK, allocator->Decommit());
  PlatformResetFaults();
  allocation_hooks::Reset();
  // Recommitting with unchanged properties rebuilds nothing: zero platform calls and zero heap
  // allocations.
  ASSERT_EQ(S_OK, allocator->Commit());
  EXPECT_EQ(0, PlatformTotalCallCount());
  EXPECT_EQ(0, allocation_hooks::Count());
  // The same buffers in the same order show that the storage survived the decommit.
  EXPECT_EQ(first, addresses());

  ASSERT_EQ(S_OK, allocator->Decommit());
  ALLOCATOR_PROPERTIES request = Props(3, 32, 1, 0), granted;
  // Changing the properties is allowed only while decommitted. It marks the storage for a rebuild
  // at the next Commit.
  ASSERT_EQ(S_OK, allocator->SetProperties(&request, &granted));
  PlatformResetFaults();
  ASSERT_EQ(S_OK, allocator->Commit());
  // The rebuild requests exactly one new block for the three 32-byte buffers.
  EXPECT_EQ(1, PlatformCallCount(kFaultVirtualMemory));
  EXPECT_EQ(3, FreeCount(allocator.Get()));
  // With alignment 1 and no prefix, the granted size is exactly the 32 bytes requested.
  EXPECT_EQ(32, Take(allocator.Get())->GetSize());
  allocator->Decommit();
}

TEST_F(AllocatorTest, TheGetBufferReleaseCycleAllocatesNothing) {
  ComPtr<IMemAllocatorCallbackTemp> allocator = MakeCommitted(Props(2, 4096));
  NotifyCounter notify;
  allocator->SetNotify(&notify);
  PlatformResetFaults();
  allocation_hooks::Reset();
  // Each iteration returns its sample when `sample` goes out of scope, so this is 200 full
  // take-and-release cycles on two buffers.
  for (int i = 0; i < 200; ++i) {
    ComPtr<IMediaSample> sample = Take(allocator.Get());
    REFERENCE_TIME start = i * 10000000LL, stop = start + 10000000LL;
    sample->SetTime(&start, &stop);
    sample->SetActualDataLength(100);
    sample->SetDiscontinuity(TRUE);
  }
  // Setting times, length and flags and then releasing made no platform calls and no heap
  // allocations in any of the 200 cycles.
  EXPECT_EQ(0, PlatformTotalCallCount());
  EXPECT_EQ(0, allocation_hooks::Count());
  // Each of the 200 releases notified the callback once.
  EXPECT_EQ(200, notify.Notifications());
  allocator->Decommit();
  // Clears the callback so the allocator drops its reference before `notify` goes out of scope.
  allocator->SetNotify(nullptr);
}

TEST_F(AllocatorTest, AFailedVirtualAllocLeavesTheAllocatorDecommittedAndRetryable) {
  ComPtr<IMemAllocatorCallbackTemp> allocator = MakeAllocator(Props(2, 100));
  // Makes the first virtual memory request fail.
  PlatformFailNthCall(kFaultVirtualMemory, 1);
  EXPECT_EQ(E_OUTOFMEMORY, allocator->Commit());
  Take(allocator.Get(), VFW_E_NOT_COMMITTED);
  // Decommit on an allocator that never became committed still reports success.
  EXPECT_EQ(S_OK, allocator->Decommit());  // nothing to undo
  // The fault covered only the first call, so this retry gets its block and builds both samples.
  EXPECT_EQ(S_OK, allocator->Commit());
  EXPECT_EQ(2, FreeCount(allocator.Get()));
  allocator->Decommit();
}

// New properties rebuild the storage at the next Commit. When that rebuild fails, the old
// samples are gone as well: the allocator stays decommitted, and the next Commit builds
// the new layout only.
TEST_F(AllocatorTest, ACommitThatFailsToRebuildForNewPropertiesKeepsNoOldSample) {
  ComPtr<IMemAllocatorCallbackTemp> allocator = MakeCommitted(Props(2, 100));
  ASSERT_EQ(S_OK, allocator->Decommit());
  ALLOCATOR_PROPERTIES request = Props(3, 200), granted;
  ASSERT_EQ(S_OK, allocator->SetProperties(&request, &granted));

  // Makes the rebuild's virtual memory request fail.
  PlatformFailNthCall(kFaultVirtualMemory, 1);
  EXPECT_EQ(E_OUTOFMEMORY, allocator->Commit());
  Take(allocator.Get(), VFW_E_NOT_COMMITTED);
  // The free count already reports the new count of three, although no sample exists yet: buffers
  // that were never created count as free.
  EXPECT_EQ(3, FreeCount(allocator.Get()));

  std::vector<ComPtr<IMediaSample>> samples;
  std::vector<BYTE*> buffers;
  // The retry requests one block and yields exactly three samples, so none of the two old samples
  // survived.
  ASSERT_NO_FATAL_FAILURE(CommitAndTakeAll(allocator.Get(), 3, &samples, &buffers));
  for (const ComPtr<IMediaSample>& sample : samples) {
    ASSERT_TRUE(sample);
    EXPECT_EQ(200, sample->GetSize());
  }
  samples.clear();
  EXPECT_EQ(3, FreeCount(allocator.Get()));
  allocator->Decommit();
}

// A Commit that rebuilds for new properties frees the old block before it asks for the
// new one, so the two never exist together: when the new one cannot be had, the old one
// is gone already.
TEST_F(AllocatorTest, ARebuildFreesTheOldBlockBeforeAllocatingTheNew) {
  ComPtr<IMemAllocatorCallbackTemp> allocator = MakeCommitted(Props(2, 100));
  ASSERT_EQ(S_OK, allocator->Decommit());
  // The old block is still live here, because storage survives Decommit.
  const LONG withOldBlock = PlatformLiveVirtualBlocks();
  ALLOCATOR_PROPERTIES request = Props(3, 200), granted;
  ASSERT_EQ(S_OK, allocator->SetProperties(&request, &granted));

  PlatformFailNthCall(kFaultVirtualMemory, 1);
  EXPECT_EQ(E_OUTOFMEMORY, allocator->Commit());
  EXPECT_EQ(withOldBlock - 1, PlatformLiveVirtualBlocks())
      << "the old block was still there when the new one was asked for";
  // The retry makes the new block live, which brings the count back to its level with the old
  // block.
  ASSERT_EQ(S_OK, allocator->Commit());
  EXPECT_EQ(withOldBlock, PlatformLiveVirtualBlocks());
  allocator->Decommit();
}

TEST_F(AllocatorTest, AFailedSampleCreationIsUndoneByTheNextCommit) {
  // One pass per failing position: the first, second and third heap allocation are failed in turn.
  for (long failing = 1; failing <= 3; ++failing) {
    SCOPED_TRACE(failing);
    ComPtr<IMemAllocatorCallbackTemp> allocator = MakeAllocator(Props(3, 100));
    // Makes the heap allocation at position `failing` fail during the Commit below.
    allocation_hooks::FailNth(failing);
    EXPECT_EQ(E_OUTOFMEMORY, allocator->Commit());
    // Clears the fault so that the retry below is not failed as well.
    allocation_hooks::Reset();
    Take(allocator.Get(), VFW_E_NOT_COMMITTED);

    std::vector<ComPtr<IMediaSample>> samples;
    std::vector<BYTE*> buffers;
    // The retry must yield exactly three samples from one new block, whatever the failed attempt
    // had already built.
    ASSERT_NO_FATAL_FAILURE(CommitAndTakeAll(allocator.Get(), 3, &samples, &buffers));
    // Samples come out in reverse slot order, so the buffers are sorted before their spacing is
    // checked.
    std::sort(buffers.begin(), buffers.end());
    // Adjacent slots lie exactly 100 bytes apart, so the failed attempt left no gap and no stray
    // slot in the new layout.
    EXPECT_EQ(buffers[0] + 100, buffers[1]);
    EXPECT_EQ(buffers[1] + 100, buffers[2]);
    samples.clear();
    allocator->Decommit();
  }
}

TEST_F(AllocatorTest, NewMemoryAllocatorReportsEachFailure) {
  // A null out pointer is refused before any object is made.
  EXPECT_EQ(E_POINTER, NewMemoryAllocator(nullptr));
  // Every later count is compared against this baseline.
  const LONG base = LiveObjectCount;

  // The out pointer starts as a non-null value (its own address), so each failure below must
  // visibly reset it to nullptr.
  IMemAllocator* out = reinterpret_cast<IMemAllocator*>(&out);
  // Makes semaphore creation fail on the next allocator construction.
  PlatformFailNthCall(kFaultSemaphore, 1);
  EXPECT_EQ(E_OUTOFMEMORY, NewMemoryAllocator(&out));
  EXPECT_EQ(nullptr, out);
  // A failed construction leaves no live object behind.
  EXPECT_EQ(base, LiveObjectCount);

  out = reinterpret_cast<IMemAllocator*>(&out);
  // Makes the first heap allocation fail on the next construction.
  allocation_hooks::FailNth(1);
  EXPECT_EQ(E_OUTOFMEMORY, NewMemoryAllocator(&out));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(base, LiveObjectCount);

  ASSERT_EQ(S_OK, NewMemoryAllocator(&out));
  ASSERT_NE(nullptr, out);
  EXPECT_EQ(base + 1, LiveObjectCount);
  // The new object holds a single reference, so one Release destroys it.
  EXPECT_EQ(0u, out->Release());
  EXPECT_EQ(base, LiveObjectCount);
}

}  // namespace

}  // namespace streampull
