// The output pin: connection with pull- and push-mode peers, type checks and proposals,
// allocator negotiation, the conversion of sample times into byte ranges (clipping and
// the refusals that keep reads inside the caller's buffer), and flushing.
#include "asyncreader/async_output_pin.h"

#include <strmif.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/com_ptr.h"
#include "foundation/sample_time.h"
#include "gtest/gtest.h"
#include "reading/com_stream_source.h"
#include "support/input_pin_double.h"
#include "support/pattern_byte_source.h"
#include "support/preferred_allocator_double.h"
#include "support/sample_pool.h"
#include "support/scripted_stream.h"
#include "support/watched_thread.h"
#include "test_reader_filter.h"

namespace streampull {

namespace {
const size_t kSourceSize = 1000;

// The sample's first `count` bytes hold the source's bytes from `position` on, and every
// byte after them is untouched.
void ExpectReadInto(IMediaSample* sample, LONGLONG position, LONG count) {
  BYTE* buffer = nullptr;
  ASSERT_EQ(S_OK, sample->GetPointer(&buffer));
  const LONG size = sample->GetSize();
  for (LONG i = 0; i < size; ++i) {
    const BYTE expected = i < count
                              ? ScriptedStream::PatternByte(static_cast<ULONGLONG>(position + i))
                              : SamplePool::kSentinel;
    ASSERT_EQ(expected, buffer[i]) << "at byte " << i << " of the buffer";
  }
}

void ExpectTimes(IMediaSample* sample, LONGLONG first, LONGLONG end) {
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  ASSERT_TRUE(SUCCEEDED(sample->GetTime(&start, &stop)));
  EXPECT_EQ(ByteToTime(first), start);
  EXPECT_EQ(ByteToTime(end), stop);
}

// A filter over a PatternByteSource of kSourceSize bytes with the given alignment.
struct MemoryReader {
  explicit MemoryReader(LONG alignment) : source(kSourceSize, alignment) {
    filter = TestReaderFilter::Create(&source, &holder);
  }
  ~MemoryReader() { holder.Reset(); }
  PatternByteSource source;
  ComPtr<IUnknown> holder;
  TestReaderFilter* filter = nullptr;
};

// A reader that declares MEDIATYPE_Stream, ready to be connected.
class AsyncOutputPinConnection : public ::testing::Test {
 protected:
  AsyncOutputPinConnection() { reader.filter->Declare(MEDIATYPE_Stream, GUID_NULL); }

  // Both sides let go: every reference the connection took comes back.
  void DisconnectBoth(InputPinDouble& peer) {
    EXPECT_EQ(S_OK, reader.filter->OutputIPin()->Disconnect());
    EXPECT_EQ(S_OK, peer.Disconnect());
    EXPECT_EQ(1, peer.RefCount());
    EXPECT_EQ(1, reader.filter->ReferenceCount());
  }

  MemoryReader reader{1};
};

TEST_F(AsyncOutputPinConnection, PullModePeerConnectsAndKeepsTheReader) {
  InputPinDouble peer(InputPinDouble::Pull);

  ASSERT_EQ(S_OK, reader.filter->OutputIPin()->Connect(&peer, nullptr));
  EXPECT_EQ(S_OK, peer.ReaderQueryResult());
  EXPECT_EQ(static_cast<IAsyncReader*>(reader.filter->Pin()), peer.Reader());
  EXPECT_TRUE(IsEqualGUID(MEDIATYPE_Stream, peer.ReceivedType().majortype));
  EXPECT_EQ(static_cast<IPin*>(&peer), reader.filter->Pin()->Peer().Get());
  DisconnectBoth(peer);
}

TEST_F(AsyncOutputPinConnection, PushModePeerIsRefusedThenPullModePeerConnects) {
  IPin* output = reader.filter->OutputIPin();

  InputPinDouble push(InputPinDouble::Push);
  EXPECT_EQ(VFW_E_NO_TRANSPORT, output->Connect(&push, nullptr));
  EXPECT_EQ(1, push.receiveCalls);
  EXPECT_EQ(1, push.disconnectCalls);  // the peer accepted, so it is told to let go
  EXPECT_EQ(nullptr, push.connector);
  EXPECT_EQ(1, push.RefCount());
  EXPECT_FALSE(reader.filter->Pin()->IsConnected());
  EXPECT_FALSE(reader.filter->Pin()->ReaderRequested());

  InputPinDouble pull(InputPinDouble::Pull);
  EXPECT_EQ(S_OK, output->Connect(&pull, nullptr));
  EXPECT_TRUE(reader.filter->Pin()->IsConnected());
  DisconnectBoth(pull);
}

TEST_F(AsyncOutputPinConnection, ConnectGoesThroughTheFilter) {
  reader.filter->connectResult = E_NOTIMPL;
  InputPinDouble pull(InputPinDouble::Pull);
  EXPECT_EQ(E_NOTIMPL, reader.filter->OutputIPin()->Connect(&pull, nullptr));
  EXPECT_EQ(1, reader.filter->connectCalls);
  EXPECT_EQ(0, pull.receiveCalls);
}

// A push-mode peer during whose ReceiveConnection another thread asks the connecting pin
// for IAsyncReader; the peer goes on once that query has returned or is blocked.
class PushPeerWithBystander : public InputPinDouble {
 public:
  PushPeerWithBystander() : InputPinDouble(Push) {}
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* pin, const AM_MEDIA_TYPE* type) override {
    bystander.reset(new WatchedThread([pin] {
      ComPtr<IAsyncReader> reader;
      EXPECT_EQ(S_OK,
                pin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(reader.Receive())));
    }));
    bystander->WaitUntilBlocked();
    return InputPinDouble::ReceiveConnection(pin, type);
  }
  std::unique_ptr<WatchedThread> bystander;
};

// Another thread's query for IAsyncReader in the middle of a push-mode peer's connection
// attempt is not the peer's: it must not let the peer connect. The query does not wait
// for the attempt either (only the attempt's own thread marks it).
TEST_F(AsyncOutputPinConnection, ReaderAskedForByAnotherThreadDuringAnAttempt) {
  PushPeerWithBystander push;
  EXPECT_EQ(VFW_E_NO_TRANSPORT, reader.filter->OutputIPin()->Connect(&push, nullptr));
  ASSERT_TRUE(push.bystander);
  push.bystander->Join();
  EXPECT_EQ(1, push.RefCount());
  EXPECT_EQ(1, reader.filter->ReferenceCount());
}

TEST(AsyncOutputPinTypes, AcceptsOnlyTheDeclaredType) {
  struct Case {
    const char* name;
    GUID declaredMajor, declaredSub, offeredMajor, offeredSub;
    HRESULT expected;
  };
  const Case cases[] = {
      {"nothing declared yet", GUID_NULL, GUID_NULL, MEDIATYPE_Stream, GUID_NULL, S_FALSE},
      {"null subtype matches any", MEDIATYPE_Stream, GUID_NULL, MEDIATYPE_Stream, MEDIASUBTYPE_Avi,
       S_OK},
      {"null subtype, same null", MEDIATYPE_Stream, GUID_NULL, MEDIATYPE_Stream, GUID_NULL, S_OK},
      {"other major type", MEDIATYPE_Stream, GUID_NULL, MEDIATYPE_Video, GUID_NULL, S_FALSE},
      {"same subtype", MEDIATYPE_Stream, MEDIASUBTYPE_Avi, MEDIATYPE_Stream, MEDIASUBTYPE_Avi,
       S_OK},
      {"other subtype", MEDIATYPE_Stream, MEDIASUBTYPE_Avi, MEDIATYPE_Stream, MEDIASUBTYPE_WAVE,
       S_FALSE},
      {"null offered subtype", MEDIATYPE_Stream, MEDIASUBTYPE_Avi, MEDIATYPE_Stream, GUID_NULL,
       S_FALSE},
      {"other major, same subtype", MEDIATYPE_Stream, MEDIASUBTYPE_Avi, MEDIATYPE_Audio,
       MEDIASUBTYPE_Avi, S_FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryReader reader(1);
    if (!IsEqualGUID(c.declaredMajor, GUID_NULL)) {
      reader.filter->Declare(c.declaredMajor, c.declaredSub);
    }
    MediaTypeValue offered;
    offered.PutMajorType(c.offeredMajor);
    offered.PutSubtype(c.offeredSub);
    EXPECT_EQ(c.expected, reader.filter->Pin()->CheckProposedType(offered.Get()));
    EXPECT_EQ(c.expected, reader.filter->OutputIPin()->QueryAccept(offered.Get()));
  }
}

TEST(AsyncOutputPinTypes, ProposesExactlyTheDeclaredType) {
  MemoryReader reader(1);
  AsyncOutputPin* pin = reader.filter->Pin();

  MediaTypeValue proposed;
  ASSERT_EQ(S_OK, pin->ProposedTypeAt(0, &proposed));
  EXPECT_TRUE(IsEqualGUID(GUID_NULL, proposed->majortype));  // nothing declared yet

  reader.filter->Declare(MEDIATYPE_Stream, MEDIASUBTYPE_Avi);
  struct Case {
    LONG position;
    HRESULT expected;
  };
  for (const Case& c : {Case{-1, E_INVALIDARG}, Case{1, VFW_S_NO_MORE_ITEMS}, Case{0, S_OK}}) {
    SCOPED_TRACE(c.position);
    MediaTypeValue type;
    EXPECT_EQ(c.expected, pin->ProposedTypeAt(c.position, &type));
  }
  EXPECT_EQ(E_POINTER, pin->ProposedTypeAt(0, nullptr));

  // The enumerator offers that one type.
  ComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(S_OK, reader.filter->OutputIPin()->EnumMediaTypes(types.Receive()));
  AM_MEDIA_TYPE* fetched[2] = {};
  ULONG count = 0;
  EXPECT_EQ(S_FALSE, types->Next(2, fetched, &count));
  ASSERT_EQ(1u, count);
  EXPECT_TRUE(IsEqualGUID(MEDIATYPE_Stream, fetched[0]->majortype));
  EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_Avi, fetched[0]->subtype));
  DisposeTaskMediaType(fetched[0]);
}

TEST(AsyncOutputPinAllocator, NegotiatesPreferredOrOwnAllocator) {
  enum Outcome { Preferred, Own, None };
  struct Case {
    const char* name;
    LONG alignment;
    PreferredAllocatorDouble::Mode mode;
    LONG cbAlign;
    LONG cbPrefix;
    HRESULT expected;
    Outcome outcome;
    LONG cbAlignAfter;
  };
  const Case cases[] = {
      {"granted, alignment filled in", 1, PreferredAllocatorDouble::Grant, 0, 0, S_OK, Preferred,
       1},
      {"granted, misaligned request raised", 512, PreferredAllocatorDouble::Grant, 16, 0, S_OK,
       Preferred, 512},
      {"granted, larger alignment kept", 512, PreferredAllocatorDouble::Grant, 1024, 0, S_OK,
       Preferred, 1024},
      {"refused: own allocator", 1, PreferredAllocatorDouble::Refuse, 0, 0, S_OK, Own, 1},
      {"misaligned grant: own allocator", 512, PreferredAllocatorDouble::GrantMisaligned, 512, 0,
       S_OK, Own, 512},
      {"own allocator refuses too", 1, PreferredAllocatorDouble::Refuse, 0, -1, E_INVALIDARG, None,
       1},
      {"source alignment not a power of two", 3, PreferredAllocatorDouble::Grant, 0, 0,
       VFW_E_BADALIGN, None, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryReader reader(c.alignment);
    PreferredAllocatorDouble preferred(c.mode);
    ALLOCATOR_PROPERTIES wanted = {2, 4096, c.cbAlign, c.cbPrefix};
    IMemAllocator* actual = nullptr;
    EXPECT_EQ(c.expected, reader.filter->Reader()->RequestAllocator(&preferred, &wanted, &actual));
    EXPECT_EQ(c.cbAlignAfter, wanted.cbAlign);
    switch (c.outcome) {
      case Preferred:
        EXPECT_EQ(static_cast<IMemAllocator*>(&preferred), actual);
        EXPECT_EQ(2, preferred.RefCount());
        break;
      case Own: {
        ASSERT_NE(nullptr, actual);
        EXPECT_NE(static_cast<IMemAllocator*>(&preferred), actual);
        EXPECT_EQ(1, preferred.RefCount());
        ALLOCATOR_PROPERTIES own = {};
        EXPECT_EQ(S_OK, actual->GetProperties(&own));
        EXPECT_EQ(c.cbAlignAfter, own.cbAlign);
        break;
      }
      case None:
        EXPECT_EQ(nullptr, actual);
        EXPECT_EQ(1, preferred.RefCount());
        break;
    }
    if (actual != nullptr) actual->Release();
    EXPECT_EQ(1, preferred.RefCount());
  }
}

TEST(AsyncOutputPinAllocator, NullArgumentsAreRefused) {
  MemoryReader reader(1);
  PreferredAllocatorDouble preferred(PreferredAllocatorDouble::Grant);
  ALLOCATOR_PROPERTIES wanted = {1, 100, 0, 0};
  IMemAllocator* actual = nullptr;
  IAsyncReader* r = reader.filter->Reader();
  EXPECT_EQ(E_POINTER, r->RequestAllocator(nullptr, &wanted, &actual));
  EXPECT_EQ(E_POINTER, r->RequestAllocator(&preferred, nullptr, &actual));
  EXPECT_EQ(E_POINTER, r->RequestAllocator(&preferred, &wanted, nullptr));
  EXPECT_EQ(0, preferred.SetPropertiesCalls());
  EXPECT_EQ(0, wanted.cbAlign);
}

// One row: a sample over [first, end) bytes of a 1000-byte source, read queued
// (Request + WaitForNext) and synchronously (SyncReadAligned).
struct RangeCase {
  const char* name;
  LONG alignment;
  LONG bufferBytes;
  LONGLONG first, end;
  HRESULT request;    // Request
  HRESULT queued;     // WaitForNext, when Request succeeded
  HRESULT sync;       // SyncReadAligned
  LONG count;         // bytes delivered (actual data length) on success
  LONGLONG endAfter;  // the sample's stop, in bytes, after the call
};

const LONG kUnchecked = -1;

const RangeCase kRangeCases[] = {
    {"inside", 1, 512, 100, 300, S_OK, S_OK, S_OK, 200, 300},
    {"across the end", 1, 512, 900, 1100, S_OK, S_OK, S_OK, 100, 1000},
    {"too long for the buffer but clipped to fit", 1, 256, 900, 1400, S_OK, S_OK, S_OK, 100, 1000},
    {"starting exactly at the end", 1, 512, 1000, 1100, S_OK, S_OK, S_OK, 0, 1000},
    {"starting beyond the end", 1, 512, 1200, 1300, S_OK, E_FAIL, E_FAIL, 0, 1300},
    {"inside, alignment 512", 512, 512, 0, 512, S_OK, S_OK, S_OK, 512, 512},
    // Clipped to the end rounded up to 1024; the short read ends at the true end.
    {"across the end, alignment 512", 512, 1024, 512, 1536, S_OK, S_OK, S_FALSE, 488, 1024},
    {"at the aligned end, alignment 512", 512, 512, 1024, 1536, S_OK, E_FAIL, E_FAIL, 0, 1024},
    {"misaligned start, alignment 512", 512, 512, 100, 612, VFW_E_BADALIGN, S_OK, VFW_E_BADALIGN, 0,
     612},
    {"misaligned length, alignment 512", 512, 512, 0, 100, VFW_E_BADALIGN, S_OK, VFW_E_BADALIGN, 0,
     100},
    {"too long for the buffer", 1, 256, 0, 300, VFW_E_BUFFER_OVERFLOW, S_OK, VFW_E_BUFFER_OVERFLOW,
     kUnchecked, 300},
    // Refused before anything is written: the stop is not cut either.
    {"cut at the end but still too long for the buffer", 1, 100, 800, 1400, VFW_E_BUFFER_OVERFLOW,
     S_OK, VFW_E_BUFFER_OVERFLOW, kUnchecked, 1400},
    {"stop before start", 1, 512, 300, 100, E_INVALIDARG, S_OK, E_INVALIDARG, kUnchecked, 100},
    {"negative start", 1, 512, -10, 100, E_INVALIDARG, S_OK, E_INVALIDARG, kUnchecked, 100},
    {"length beyond 32 bits", 1, 512, 0, 0x80000000LL, VFW_E_BUFFER_OVERFLOW, S_OK,
     VFW_E_BUFFER_OVERFLOW, kUnchecked, 0x80000000LL},
    {"source alignment not a power of two", 3, 512, 0, 100, VFW_E_BADALIGN, S_OK, VFW_E_BADALIGN,
     kUnchecked, 100},
};

TEST(AsyncOutputPinByteRange, QueuedReads) {
  for (const RangeCase& c : kRangeCases) {
    SCOPED_TRACE(c.name);
    MemoryReader reader(c.alignment);
    SamplePool pool(1, c.bufferBytes, c.alignment == 512 ? 512 : 1);
    ComPtr<IMediaSample> sample = pool.Take(c.first, c.end);
    ASSERT_TRUE(sample);
    IAsyncReader* r = reader.filter->Reader();

    ASSERT_EQ(c.request, r->Request(sample.Get(), 42));
    ExpectTimes(sample.Get(), c.first, c.endAfter);
    if (FAILED(c.request)) {
      ExpectReadInto(sample.Get(), c.first, 0);
      IMediaSample* none = sample.Get();
      DWORD_PTR user = 0;
      EXPECT_EQ(VFW_E_TIMEOUT, r->WaitForNext(0, &none, &user));
      EXPECT_EQ(nullptr, none);
      continue;
    }
    IMediaSample* collected = nullptr;
    DWORD_PTR user = 0;
    EXPECT_EQ(c.queued, r->WaitForNext(INFINITE, &collected, &user));
    EXPECT_EQ(sample.Get(), collected);
    EXPECT_EQ(42u, user);
    if (SUCCEEDED(c.queued)) {
      EXPECT_EQ(c.count, sample->GetActualDataLength());
      ExpectReadInto(sample.Get(), c.first, c.count);
    } else {
      ExpectReadInto(sample.Get(), c.first, 0);
    }
  }
}

TEST(AsyncOutputPinByteRange, SynchronousReads) {
  for (const RangeCase& c : kRangeCases) {
    SCOPED_TRACE(c.name);
    MemoryReader reader(c.alignment);
    SamplePool pool(1, c.bufferBytes, c.alignment == 512 ? 512 : 1);
    ComPtr<IMediaSample> sample = pool.Take(c.first, c.end);
    ASSERT_TRUE(sample);

    EXPECT_EQ(c.sync, reader.filter->Reader()->SyncReadAligned(sample.Get()));
    ExpectTimes(sample.Get(), c.first, c.endAfter);
    if (c.count != kUnchecked) {
      EXPECT_EQ(c.count, sample->GetActualDataLength());
    }
    ExpectReadInto(sample.Get(), c.first, c.count == kUnchecked ? 0 : c.count);
  }
}

TEST(AsyncOutputPinByteRange, SampleWithoutTimesIsRefused) {
  MemoryReader reader(1);
  SamplePool pool(1, 64, 1);
  ComPtr<IMediaSample> sample;
  ASSERT_EQ(S_OK, pool.Allocator()->GetBuffer(sample.Receive(), nullptr, nullptr, 0));
  IAsyncReader* r = reader.filter->Reader();
  EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, r->Request(sample.Get(), 0));
  EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, r->SyncReadAligned(sample.Get()));
  IMediaSample* collected = sample.Get();
  DWORD_PTR user = 0;
  EXPECT_EQ(VFW_E_TIMEOUT, r->WaitForNext(0, &collected, &user));
  EXPECT_EQ(nullptr, collected);
  EXPECT_EQ(E_POINTER, r->Request(nullptr, 0));
  EXPECT_EQ(E_POINTER, r->SyncReadAligned(nullptr));
  EXPECT_EQ(E_POINTER, r->WaitForNext(0, nullptr, &user));
}

// What a read that fails leaves on its sample: the buffer untouched, the times as they
// were (but for a stop already cut at the end of the stream, which stays cut), and no data
// length claiming bytes that were not read: a queued read leaves the length as it was, a
// synchronous one sets it to 0.
TEST(AsyncOutputPinFailures, WhatAFailedReadLeavesOnTheSample) {
  enum Trouble { kFlushing, kStatFails, kSeekFails, kReadFails, kBeyondTheEnd };
  const struct {
    const char* name;
    Trouble trouble;
    LONGLONG first, end;
    HRESULT request;  // Request (or SyncReadAligned when it fails there)
    HRESULT result;   // the read's result: WaitForNext, or SyncReadAligned
    LONGLONG endAfter;
  } cases[] = {
      {"flushing", kFlushing, 100, 200, VFW_E_WRONG_STATE, S_OK, 200},
      {"flushing, cut at the end", kFlushing, 950, 1050, VFW_E_WRONG_STATE, S_OK, 1000},
      {"stat fails", kStatFails, 100, 200, STG_E_ACCESSDENIED, STG_E_ACCESSDENIED, 200},
      {"seek fails", kSeekFails, 100, 200, S_OK, STG_E_INVALIDFUNCTION, 200},
      {"read fails", kReadFails, 100, 200, S_OK, STG_E_READFAULT, 200},
      {"beyond the end", kBeyondTheEnd, 1100, 1200, S_OK, E_FAIL, 1200},
  };
  const LONG kPreset = 7;
  for (const auto& c : cases) {
    for (bool queued : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (queued ? ", queued" : ", synchronous"));
      ScriptedStream stream(kSourceSize);
      ComStreamSource source;
      source.SetStream(&stream);
      ComPtr<IUnknown> holder;
      TestReaderFilter* filter = TestReaderFilter::Create(&source, &holder);
      IAsyncReader* r = filter->Reader();
      stream.SetStatResult(c.trouble == kStatFails ? STG_E_ACCESSDENIED : S_OK);
      stream.SetSeekResult(c.trouble == kSeekFails ? STG_E_INVALIDFUNCTION : S_OK);
      stream.SetReadResult(c.trouble == kReadFails ? STG_E_READFAULT : S_OK);
      SamplePool pool(1, 100, 1);
      ComPtr<IMediaSample> sample = pool.Take(c.first, c.end, kPreset);
      LONG lengthAfter = kPreset;
      if (queued) {
        if (c.trouble == kFlushing) r->BeginFlush();
        EXPECT_EQ(c.request, r->Request(sample.Get(), 1));
        if (SUCCEEDED(c.request)) {
          IMediaSample* done = nullptr;
          DWORD_PTR user = 0;
          EXPECT_EQ(c.result, r->WaitForNext(INFINITE, &done, &user));
          EXPECT_EQ(sample.Get(), done);
        }
      } else if (c.trouble != kFlushing) {  // synchronous reads are not refused while flushing
        const HRESULT expected = FAILED(c.request) ? c.request : c.result;
        EXPECT_EQ(expected, r->SyncReadAligned(sample.Get()));
        // Refused before it reached the engine: nothing set; failed there: no data.
        if (SUCCEEDED(c.request)) lengthAfter = 0;
      }
      const bool untouched = !queued && c.trouble == kFlushing;
      ExpectTimes(sample.Get(), c.first, untouched ? c.end : c.endAfter);
      EXPECT_EQ(lengthAfter, sample->GetActualDataLength());
      ExpectReadInto(sample.Get(), c.first, 0);
    }
  }
}

TEST(AsyncOutputPinSyncRead, PlainBufferReads) {
  struct Case {
    const char* name;
    LONG alignment;
    LONGLONG position;
    LONG length;
    bool nullBuffer;
    LONG bufferOffset;  // to place the buffer off any alignment
    HRESULT expected;
    LONG delivered;  // bytes that must hold the source's data
  };
  const Case cases[] = {
      {"inside", 1, 100, 200, false, 0, S_OK, 200},
      {"unaligned with alignment 512", 512, 100, 50, false, 3, S_OK, 50},
      {"short at the end", 1, 900, 200, false, 0, S_FALSE, 100},
      {"beyond the end", 1, 1200, 10, false, 0, S_FALSE, 0},
      {"null buffer", 1, 0, 10, true, 0, E_POINTER, 0},
      {"negative length", 1, 0, -1, false, 0, E_INVALIDARG, 0},
      {"negative position", 1, -1, 10, false, 0, E_INVALIDARG, 0},
      {"source alignment not a power of two", 3, 0, 10, false, 0, VFW_E_BADALIGN, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryReader reader(c.alignment);
    std::vector<BYTE> storage(300 + 8, SamplePool::kSentinel);
    BYTE* buffer = c.nullBuffer ? nullptr : storage.data() + c.bufferOffset;
    EXPECT_EQ(c.expected, reader.filter->Reader()->SyncRead(c.position, c.length, buffer));
    for (size_t i = 0; i < storage.size() - c.bufferOffset; ++i) {
      const BYTE expected =
          static_cast<LONG>(i) < c.delivered
              ? ScriptedStream::PatternByte(static_cast<ULONGLONG>(c.position) + i)
              : SamplePool::kSentinel;
      ASSERT_EQ(expected, storage[c.bufferOffset + i]) << "at byte " << i;
    }
  }
}

TEST(AsyncOutputPinLength, ReportsTheSourceSize) {
  MemoryReader reader(1);
  LONGLONG total = 0;
  LONGLONG available = 0;
  EXPECT_EQ(S_OK, reader.filter->Reader()->Length(&total, &available));
  EXPECT_EQ(1000, total);
  EXPECT_EQ(1000, available);
  EXPECT_EQ(S_OK, reader.filter->Reader()->Length(&total, nullptr));
  EXPECT_EQ(E_POINTER, reader.filter->Reader()->Length(nullptr, &available));
}

// Flushing with a read held inside the stream: the read in progress completes, the
// queued ones come back unperformed, and new requests are refused until EndFlush.
// The same through IPin and through IAsyncReader.
TEST(AsyncOutputPinFlush, BothInterfacesFlushTheEngine) {
  for (bool throughPin : {true, false}) {
    SCOPED_TRACE(throughPin ? "IPin" : "IAsyncReader");
    ScriptedStream stream(kSourceSize);
    {
      ComStreamSource source;
      source.SetStream(&stream);
      ComPtr<IUnknown> holder;
      TestReaderFilter* filter = TestReaderFilter::Create(&source, &holder);
      IAsyncReader* r = filter->Reader();
      auto beginFlush = [&] {
        return throughPin ? filter->OutputIPin()->BeginFlush() : r->BeginFlush();
      };
      auto endFlush = [&] { return throughPin ? filter->OutputIPin()->EndFlush() : r->EndFlush(); };
      SamplePool pool(4, 100, 1);
      ComPtr<IMediaSample> samples[3];
      stream.HoldReads();
      for (int i = 0; i < 3; ++i) {
        samples[i] = pool.Take(i * 100, i * 100 + 100);
        ASSERT_EQ(S_OK, r->Request(samples[i].Get(), static_cast<DWORD_PTR>(i)));
        if (i == 0) stream.WaitForHeldRead();  // the first is now in progress
      }

      // The flush waits for the held read; the first request it hands back shows that it
      // has taken the queued ones, and only then is the held read let go.
      std::thread collector([&] {
        IMediaSample* s = nullptr;
        DWORD_PTR user = 99;
        EXPECT_EQ(VFW_E_TIMEOUT, r->WaitForNext(INFINITE, &s, &user));
        EXPECT_EQ(samples[1].Get(), s);
        EXPECT_EQ(1u, user);
        stream.ReleaseHeldRead();
      });
      EXPECT_EQ(S_OK, beginFlush());
      collector.join();

      IMediaSample* s = nullptr;
      DWORD_PTR user = 99;
      EXPECT_EQ(VFW_E_TIMEOUT, r->WaitForNext(INFINITE, &s, &user));
      EXPECT_EQ(samples[2].Get(), s);
      EXPECT_EQ(S_OK, r->WaitForNext(INFINITE, &s, &user));  // the one that was in progress
      EXPECT_EQ(samples[0].Get(), s);
      ExpectReadInto(samples[0].Get(), 0, 100);
      EXPECT_EQ(VFW_E_WRONG_STATE, r->WaitForNext(INFINITE, &s, &user));
      EXPECT_EQ(nullptr, s);
      EXPECT_EQ(VFW_E_WRONG_STATE, r->Request(samples[1].Get(), 5));

      EXPECT_EQ(S_OK, endFlush());
      EXPECT_EQ(S_OK, r->Request(samples[1].Get(), 5));
      EXPECT_EQ(S_OK, r->WaitForNext(INFINITE, &s, &user));
      EXPECT_EQ(samples[1].Get(), s);
      EXPECT_EQ(5u, user);
    }
    EXPECT_EQ(1, stream.RefCount());
  }
}

}  // namespace

}  // namespace streampull
