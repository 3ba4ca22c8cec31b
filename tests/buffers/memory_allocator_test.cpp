// MemoryAllocator on one thread: properties and their rounding, commit and decommit,
// storage layout and reuse, the self-reference, the release callback and failures.
#include <functional>

#include "allocator_test_fixture.h"
#include "support/recording_sample.h"

SP_DEFINE_ALLOCATION_HOOKS()

namespace streampull {

namespace {

TEST_F(AllocatorTest, SetPropertiesRoundsPrefixAndBufferUpToTheAlignment) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  // The granularity cases below (0x10000 and 0x20000) assume a granularity of 65536.
  ASSERT_EQ(65536u, info.dwAllocationGranularity);
  // The granted size is the buffer plus the prefix rounded up to the alignment, minus the prefix.
  // For align 16 and prefix 10, 1010 rounds to 1024, giving 1014. For align 3, 1000 rounds to
  // 1002. For align 128 and prefix 100, -5 + 100 = 95 rounds to 128, giving 28. For 0x7FFFFFF0 at
  // align 32, rounding reaches 0x80000000, which overflows.
  const PropertiesCase cases[] = {
      {"align 16", Props(2, 1000, 16, 0), S_OK, 1008},
      {"align 16, prefix 8", Props(2, 1000, 16, 8), S_OK, 1000},
      {"align 16, prefix 10", Props(2, 1000, 16, 10), S_OK, 1014},
      {"align 3 (not a power of two)", Props(2, 1000, 3, 0), S_OK, 1002},
      {"align 1", Props(2, 1000, 1, 5), S_OK, 1000},
      {"align = granularity", Props(2, 1000, 0x10000, 0), S_OK, 0x10000},
      {"align 0x20001", Props(2, 1000, 0x20001, 0), S_OK, 0x20001},
      {"align 0x20000", Props(2, 1000, 0x20000, 0), VFW_E_BADALIGN, 0},
      {"align 0", Props(2, 1000, 0, 0), VFW_E_BADALIGN, 0},
      {"align -1", Props(2, 1000, -1, 0), VFW_E_BADALIGN, 0},
      {"align INT_MIN", Props(2, 1000, -0x7FFFFFFF - 1, 0), VFW_E_BADALIGN, 0},
      {"negative prefix", Props(2, 1000, 16, -8), E_INVALIDARG, 0},
      {"rounding overflows", Props(1, 0x7FFFFFF0, 32, 0), E_INVALIDARG, 0},
      {"buffer + prefix overflows", Props(1, 0x7FFFFFFF, 1, 1), E_INVALIDARG, 0},
      {"largest that fits", Props(1, 0x7FFFFFF0, 16, 0), S_OK, 0x7FFFFFF0},
      // Negative counts and sizes are granted here and refused by Commit.
      {"negative count", Props(-1, 1000, 1, 0), S_OK, 1000},
      {"negative size", Props(1, -5, 1, 0), S_OK, -5},
      // The rounding can lift a negative size to a usable one; the grant says so.
      {"negative size rounded up", Props(1, -5, 128, 100), S_OK, 28},
  };
  for (const PropertiesCase& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<IMemAllocator> allocator;
    ASSERT_EQ(S_OK, NewMemoryAllocator(allocator.Receive()));
    ALLOCATOR_PROPERTIES request = c.request;
    // Fills the grant with -9 so that any field SetProperties leaves unwritten stands out.
    ALLOCATOR_PROPERTIES granted = Props(-9, -9, -9, -9);
    EXPECT_EQ(c.expected, allocator->SetProperties(&request, &granted));
    // On refusal both the grant and the stored properties are expected to be all zero. A fresh
    // allocator has no properties, and a refused grant is zeroed.
    ALLOCATOR_PROPERTIES expected = Props(0, 0, 0, 0);
    if (c.expected == S_OK) {
      expected = c.request;
      expected.cbBuffer = c.grantedBuffer;
    }
    // Compares the whole record, so every field is checked at once, the count and prefix included.
    EXPECT_EQ(0, std::memcmp(&expected, &granted, sizeof(granted)));
    ALLOCATOR_PROPERTIES reported = Props(-9, -9, -9, -9);
    EXPECT_EQ(S_OK, allocator->GetProperties(&reported));
    EXPECT_EQ(0, std::memcmp(&expected, &reported, sizeof(reported)));
  }
}

TEST_F(AllocatorTest, SetPropertiesAcceptsOneRecordForRequestAndGrant) {
  ComPtr<IMemAllocator> allocator;
  ASSERT_EQ(S_OK, NewMemoryAllocator(allocator.Receive()));
  ALLOCATOR_PROPERTIES both = Props(2, 1000, 16, 0);
  // The request is fully read before the grant is written, so one record can serve as both.
  EXPECT_EQ(S_OK, allocator->SetProperties(&both, &both));
  EXPECT_EQ(1008, both.cbBuffer);
  EXPECT_EQ(16, both.cbAlign);
}

TEST_F(AllocatorTest, NullRecordsAreRefused) {
  ComPtr<IMemAllocatorCallbackTemp> allocator = MakeCommitted(Props(1, 10));
  ALLOCATOR_PROPERTIES record = Props(1, 10, 1, 0);
  // A null grant is refused even when the request is valid.
  EXPECT_EQ(E_POINTER, allocator->SetProperties(&record, nullptr));
  ALLOCATOR_PROPERTIES granted = Props(-9, -9, -9, -9);
  EXPECT_EQ(E_POINTER, allocator->SetProperties(nullptr, &granted));
  // When the request is null, the grant is still zeroed.
  EXPECT_EQ(0, granted.cBuffers | granted.cbBuffer | granted.cbAlign | granted.cbPrefix);
  EXPECT_EQ(E_POINTER, allocator->GetProperties(nullptr));
  EXPECT_EQ(E_POINTER, allocator->GetBuffer(nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(E_POINTER, allocator->GetFreeCount(nullptr));
  EXPECT_EQ(E_POINTER, allocator->ReleaseBuffer(nullptr));
  // None of the refused calls took or returned a buffer.
  EXPECT_EQ(1, FreeCount(allocator.Get()));
  allocator->Decommit();
}

TEST_F(AllocatorTest, SetPropertiesChecksAlignmentThenCommitThenOutstandingSamples) {
  ComPtr<IMemAllocatorCallbackTemp> allocator = MakeCommitted(Props(2, 100));
  ALLOCATOR_PROPERTIES granted;
  ALLOCATOR_PROPERTIES badAlign = Props(2, 100, 0, 0);
  ALLOCATOR_PROPERTIES good = Props(3, 200, 1, 0);
  // Alignment is checked first, so a bad alignment is reported even while the allocator is
  // committed.
  EXPECT_EQ(VFW_E_BADALIGN, allocator->SetProperties(&badAlign, &granted));
  EXPECT_EQ(VFW_E_ALREADY_COMMITTED, allocator->SetProperties(&good, &granted));

  ComPtr<IMediaSample> out = Take(allocator.Get());
  // With a sample still out, the decommit stays pending.
  ASSERT_EQ(S_OK, allocator->Decommit());  // pending: a sample is out
  EXPECT_EQ(VFW_E_BADALIGN, allocator->SetProperties(&badAlign, &granted));
  // Outstanding samples are checked after alignment and after the committed state.
  EXPECT_EQ(VFW_E_BUFFERS_OUTSTANDING, allocator->SetProperties(&good, &granted));
  // The refused call zeroes the grant, but the stored properties keep their old values.
  EXPECT_EQ(0, granted.cBuffers | granted.cbBuffer | granted.cbAlign | granted.cbPrefix);
  ALLOCATOR_PROPERTIES kept;
  allocator->GetProperties(&kept);
  EXPECT_EQ(2, kept.cBuffers);

  out.Reset();  // completes the decommit
  // Returning the last sample finished the decommit, so new properties are now accepted.
  EXPECT_EQ(S_OK, allocator->SetProperties(&good, &granted));
  ASSERT_EQ(S_OK, allocator->Commit());
  EXPECT_EQ(3, FreeCount(allocator.Get()));
  EXPECT_EQ(200, Take(allocator.Get())->GetSize());
  allocator->Decommit();
}

TEST_F(AllocatorTest, GetFreeCountCountsUncreatedBuffersAsFree) {
  ComPtr<IMemAllocatorCallbackTemp> allocator = MakeAllocator(Props(4, 10));
  // Before Commit, the count of free buffers already equals cBuffers, since none have been
  // created.
  EXPECT_EQ(4, FreeCount(allocator.Get()));
  ASSERT_EQ(S_OK, allocator->Commit());
  ComPtr<IMediaSample> one = Take(allocator.Get());
  EXPECT_EQ(3, FreeCount(allocator.Get()));
  one.Reset();
  EXPECT_EQ(4, FreeCount(allocator.Get()));
  allocator->Decommit();
}

TEST_F(AllocatorTest, NoWaitWithEverySampleOutTimesOutAtOnce) {
  ComPtr<IMemAllocatorCallbackTemp> allocator = MakeCommitted(Props(1, 10));
  ComPtr<IMediaSample> held = Take(allocator.Get());
  IMediaSample* sample = reinterpret_cast<IMediaSample*>(&sample);
  // With AM_GBF_NOWAIT, the call fails at once rather than blocking, which on one thread would
  // never end.
  EXPECT_EQ(VFW_E_TIMEOUT, allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT));
  EXPECT_EQ(nullptr, sample);
  held.Reset();
  allocator->Decommit();
}

TEST_F(AllocatorTest, NotifyReleaseComesOncePerReleaseAfterTheSampleIsBack) {
  ComPtr<IMemAllocatorCallbackTemp> allocator = MakeCommitted(Props(2, 16));
  NotifyCounter notify;
  std::vector<LONG> freeSeen;
  // Records the free count at each notification to show when the sample is back.
  notify.onNotify = [&] { freeSeen.push_back(FreeCount(allocator.Get())); };
  ASSERT_EQ(S_OK, allocator->SetNotify(&notify));
  // SetNotify takes one reference on the callback.
  EXPECT_EQ(1, notify.RefCount());

  ComPtr<IMediaSample> a = Take(allocator.Get()), b = Take(allocator.Get());
  EXPECT_EQ(0, notify.Notifications());  // handing out notifies nothing
  a->AddRef();
  // Releasing a reference that is not the last one neither returns the sample nor notifies.
  a->Release();  // not the last reference
  EXPECT_EQ(0, notify.Notifications());
  a.Reset();
  b.Reset();
  EXPECT_EQ(2, notify.Notifications());
  // Each notification already sees its sample on the free list: one after the first return, two
  // after the second.
  EXPECT_EQ((std::vector<LONG>{1, 2}), freeSeen);

  // Replacing the callback releases the old one; clearing it releases the new one.
  NotifyCounter second;
  ASSERT_EQ(S_OK, allocator->SetNotify(&second));
  EXPECT_EQ(0, notify.RefCount());
  EXPECT_EQ(1, second.RefCount());
  // The temporary sample is taken and released within this statement, so only the new callback is
  // notified.
  Take(allocator.Get());
  EXPECT_EQ(1, second.Notifications());
  EXPECT_EQ(2, notify.Notifications());
  ASSERT_EQ(S_OK, allocator->SetNotify(nullptr));
  EXPECT_EQ(0, second.RefCount());
  allocator->Decommit();
}

// Setting the callback already held takes the new reference before giving back the old,
// so the callback never drops to the references others hold (a last one would free it).
TEST_F(AllocatorTest, SettingTheHeldCallbackAgainKeepsItsReference) {
  struct LowestCount : NotifyCounter {
    // Tracks the lowest reference count any Release leaves behind.
    ULONG STDMETHODCALLTYPE Release() override {
      const ULONG left = NotifyCounter::Release();
      if (static_cast<LONG>(left) < lowest) lowest = static_cast<LONG>(left);
      return left;
    }
    LONG lowest = 0x7FFFFFFF;  // no Release yet
  } callback;
  ComPtr<IMemAllocatorCallbackTemp> allocator = MakeAllocator(Props(1, 16));
  ASSERT_EQ(S_OK, allocator->SetNotify(&callback));
  ASSERT_EQ(S_OK, allocator->SetNotify(&callback));
  // A lowest count of 1 shows the count went 1, 2, 1. Releasing first would have passed through 0.
  EXPECT_EQ(1, callback.RefCount());
  EXPECT_EQ(1, callback.lowest);
  allocator->SetNotify(nullptr);
}

TEST_F(AllocatorTest, DestroyingTheAllocatorReleasesItsCallback) {
  NotifyCounter notify;
  {
    ComPtr<IMemAllocatorCallbackTemp> allocator = MakeAllocator(Props(1, 16));
    allocator->SetNotify(&notify);
    EXPECT_EQ(1, notify.RefCount());
  }
  // Destroying the allocator dropped its reference to the callback.
  EXPECT_EQ(0, notify.RefCount());
}

TEST_F(AllocatorTest, QueryInterfaceServesBothAllocatorInterfacesAndIUnknown) {
  ComPtr<IMemAllocator> allocator;
  ASSERT_EQ(S_OK, NewMemoryAllocator(allocator.Receive()));
  ComPtr<IMemAllocatorCallbackTemp> callbackTemp;
  ASSERT_EQ(S_OK, allocator->QueryInterface(IID_IMemAllocatorCallbackTemp,
                                            reinterpret_cast<void**>(callbackTemp.Receive())));
  // Both interfaces are served by one object.
  EXPECT_EQ(static_cast<IMemAllocator*>(callbackTemp.Get()), allocator.Get());
  ComPtr<IUnknown> unknown, again;
  ASSERT_EQ(S_OK,
            allocator->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(unknown.Receive())));
  ASSERT_EQ(S_OK,
            callbackTemp->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(again.Receive())));
  // IUnknown is the same pointer from either interface, so COM identity holds.
  EXPECT_EQ(unknown.Get(), again.Get());
  // The out pointer starts non-null, so the refused query must clear it.
  void* other = &other;
  EXPECT_EQ(E_NOINTERFACE, allocator->QueryInterface(IID_IMediaSample, &other));
  EXPECT_EQ(nullptr, other);
}

TEST_F(AllocatorTest, ACommittedAllocatorOutlivesEveryOutsideReference) {
  const LONG base = LiveObjectCount;
  IMemAllocator* raw = nullptr;
  ASSERT_EQ(S_OK, NewMemoryAllocator(&raw));
  EXPECT_EQ(base + 1, LiveObjectCount);
  ALLOCATOR_PROPERTIES request = Props(1, 16), granted;
  ASSERT_EQ(S_OK, raw->SetProperties(&request, &granted));
  ASSERT_EQ(S_OK, raw->Commit());
  // Commit took a reference on itself, so releasing the caller's only reference leaves 1, and the
  // object stays live.
  EXPECT_EQ(1u, raw->Release());  // the self-reference remains
  EXPECT_EQ(base + 1, LiveObjectCount);
  // Decommit with no sample out drops the self-reference, and that was the last reference.
  ASSERT_EQ(S_OK, raw->Decommit());  // drops it: destroyed
  EXPECT_EQ(base, LiveObjectCount);
}

TEST_F(AllocatorTest, APendingDecommitKeepsTheAllocatorUntilTheLastSampleReturns) {
  const LONG base = LiveObjectCount;
  IMemAllocator* raw = nullptr;
  ASSERT_EQ(S_OK, NewMemoryAllocator(&raw));
  ALLOCATOR_PROPERTIES request = Props(2, 16), granted;
  ASSERT_EQ(S_OK, raw->SetProperties(&request, &granted));
  ASSERT_EQ(S_OK, raw->Commit());
  IMediaSample* first = nullptr;
  IMediaSample* second = nullptr;
  ASSERT_EQ(S_OK, raw->GetBuffer(&first, nullptr, nullptr, 0));
  ASSERT_EQ(S_OK, raw->GetBuffer(&second, nullptr, nullptr, 0));
  ASSERT_EQ(S_OK, raw->Decommit());
  raw->Release();  // every outside reference gone
  // The pending decommit keeps the self-reference, so the allocator outlives its last outside
  // reference.
  EXPECT_EQ(base + 1, LiveObjectCount);
  // A sample that is out still has usable storage after the allocator's outside references are
  // gone.
  std::memset(BufferOf(first), 7, 16);
  first->Release();
  // One sample is still out, so the allocator stays alive.
  EXPECT_EQ(base + 1, LiveObjectCount);
  second->Release();  // completes the decommit and destroys the allocator
  EXPECT_EQ(base, LiveObjectCount);
}

// The sample returned last after a pending decommit destroys the allocator from inside
// ReleaseBuffer. The callback's final release must happen while the allocator is still
// counted as live: after that no module code may run (the host may unload the module).
TEST_F(AllocatorTest, TheReleaseThatDestroysTheAllocatorLeavesNoCodeRunningAfterIt) {
  struct CountingCallback : NotifyCounter {
    ULONG STDMETHODCALLTYPE Release() override {
      const ULONG left = NotifyCounter::Release();
      // Records how many objects are live at the moment the callback loses its last reference.
      if (left == 0) liveAtLastRelease = LiveObjectCount;
      return left;
    }
    LONG liveAtLastRelease = -1;
  } callback;
  const LONG base = LiveObjectCount;
  IMemAllocator* raw = nullptr;
  ASSERT_EQ(S_OK, NewMemoryAllocator(&raw));
  ComPtr<IMemAllocatorCallbackTemp> callbackTemp;
  ASSERT_EQ(S_OK, raw->QueryInterface(IID_IMemAllocatorCallbackTemp,
                                      reinterpret_cast<void**>(callbackTemp.Receive())));
  ASSERT_EQ(S_OK, callbackTemp->SetNotify(&callback));
  // Drops the second interface's reference, so `raw` holds the only outside reference.
  callbackTemp.Reset();
  ALLOCATOR_PROPERTIES request = Props(1, 16), granted;
  ASSERT_EQ(S_OK, raw->SetProperties(&request, &granted));
  ASSERT_EQ(S_OK, raw->Commit());
  IMediaSample* sample = nullptr;
  ASSERT_EQ(S_OK, raw->GetBuffer(&sample, nullptr, nullptr, 0));
  ASSERT_EQ(S_OK, raw->Decommit());
  raw->Release();

  sample->Release();  // completes the decommit and destroys the allocator
  // The final return still notified, once.
  EXPECT_EQ(1, callback.Notifications());
  EXPECT_EQ(0, callback.RefCount());
  EXPECT_EQ(base, LiveObjectCount);
  // A count above the baseline means the allocator was still counted when the callback's last
  // reference went.
  EXPECT_GT(callback.liveAtLastRelease, base) << "the callback was released after the allocator";
}

// ReleaseBuffer takes back only a sample that this allocator has out and that nobody
// holds any more. Anything else is refused and left alone: taken in, another allocator's
// sample or a foreign object would be written through as one of ours, and a sample
// already back or still held would be handed out twice.
TEST_F(AllocatorTest, ReleaseBufferRefusesASampleThatIsNotOutFromIt) {
  // Keeps stray samples referenced until each case ends.
  typedef std::vector<ComPtr<IMediaSample>> Held;
  ComPtr<IMemAllocatorCallbackTemp> other = MakeCommitted(Props(1, 16));
  RecordingSample foreign(16);
  const struct {
    const char* what;
    // Produces the sample that each case passes to ReleaseBuffer.
    std::function<IMediaSample*(IMemAllocator* own, Held* held)> stray;
  } cases[] = {
      {"a sample of another allocator",
       [&](IMemAllocator*, Held* held) {
         // Keeps the other allocator's sample out, so it is a live sample that this allocator
         // never handed out.
         held->push_back(Take(other.Get()));
         return held->back().Get();
       }},
      {"an object that is no allocator's sample",
       [&](IMemAllocator*, Held*) -> IMediaSample* { return &foreign; }},
      {"a sample already given back",
       [](IMemAllocator* own, Held*) { return Take(own).Get(); }},  // back on return
      {"a sample still held",
       [](IMemAllocator* own, Held* held) {
         // Keeps the sample referenced, so it is still out and still held.
         held->push_back(Take(own));
         return held->back().Get();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ComPtr<IMemAllocatorCallbackTemp> allocator = MakeCommitted(Props(2, 16));
    NotifyCounter notify;
    allocator->SetNotify(&notify);
    Held held;
    // Obtains the stray before the baseline counts are read, since producing it can change the
    // free count.
    IMediaSample* stray = c.stray(allocator.Get(), &held);
    const LONG freeBefore = FreeCount(allocator.Get());
    const long notifiedBefore = notify.Notifications();
    // Each stray is refused with E_INVALIDARG and changes neither the free count nor the
    // notifications.
    EXPECT_EQ(E_INVALIDARG, allocator->ReleaseBuffer(stray));
    EXPECT_EQ(freeBefore, FreeCount(allocator.Get()));
    EXPECT_EQ(notifiedBefore, notify.Notifications());
    // Returns any held samples, the other allocator's included, before this allocator is drained.
    held.clear();
    // Each buffer is still handed out once, and only once.
    Held all = {Take(allocator.Get()), Take(allocator.Get())};
    // Exactly two distinct buffers come out, and a third request times out, so the refused release
    // put nothing back twice.
    ASSERT_TRUE(all[0] && all[1]);
    EXPECT_NE(BufferOf(all[0].Get()), BufferOf(all[1].Get()));
    Take(allocator.Get(), VFW_E_TIMEOUT);
    all.clear();
    allocator->SetNotify(nullptr);
    allocator->Decommit();
  }
  // The other allocator's sample came back when `held` was cleared in its case.
  EXPECT_EQ(1, FreeCount(other.Get()));
  other->Decommit();
}

}  // namespace

}  // namespace streampull
