// The stream pull filter: its interfaces, LoadStream and GetLoadedName, the pin's types
// before and after a load, a whole stream pulled through IAsyncReader, LoadStream and
// destruction while a read is held inside the stream, its registration record, and a
// bounded run of concurrent readers and flushes. Every test checks that the streams it
// used are left with exactly the references they started with.
#include "pull_filter_fixture.h"

namespace streampull {

namespace {

TEST(StreamPullFilterInterfaces, LoadInterfaceSharesTheFilterIdentity) {
  PullFilter f;
  const LONG before = f.object->ReferenceCount();
  ComPtr<IStreamPullLoad> fromFilter;
  ASSERT_EQ(S_OK, f.filter->QueryInterface(IID_IStreamPullLoad,
                                           reinterpret_cast<void**>(fromFilter.Receive())));
  EXPECT_EQ(f.load.Get(), fromFilter.Get());
  EXPECT_EQ(before + 1, f.object->ReferenceCount());
  fromFilter.Reset();
  EXPECT_EQ(before, f.object->ReferenceCount());
  // AddRef and Release through the loading interface count on the filter.
  EXPECT_EQ(static_cast<ULONG>(before + 1), f.load->AddRef());
  EXPECT_EQ(static_cast<ULONG>(before), f.load->Release());

  // The pin is an object of its own: its references land on the filter, but it answers
  // only its own interfaces.
  ComPtr<IStreamPullLoad> fromPin;
  EXPECT_EQ(E_NOINTERFACE, f.pin->QueryInterface(IID_IStreamPullLoad,
                                                 reinterpret_cast<void**>(fromPin.Receive())));
  EXPECT_EQ(nullptr, fromPin.Get());

  ComPtr<IUnknown> unknown;
  ASSERT_EQ(S_OK,
            f.load->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(unknown.Receive())));
  EXPECT_EQ(f.holder.Get(), unknown.Get());
  CLSID classId = {};
  EXPECT_EQ(S_OK, f.filter->GetClassID(&classId));
  EXPECT_TRUE(IsEqualGUID(CLSID_StreamPullFilter, classId));
}

TEST(StreamPullFilterLoading, BeforeAnyLoad) {
  PullFilter f;
  WCHAR* name = reinterpret_cast<WCHAR*>(&f);  // must be overwritten
  AM_MEDIA_TYPE type = {};
  type.majortype = MEDIATYPE_Video;
  EXPECT_EQ(S_OK, f.load->GetLoadedName(&name, &type));
  EXPECT_EQ(nullptr, name);
  EXPECT_TRUE(IsEqualGUID(GUID_NULL, type.majortype));
  EXPECT_TRUE(IsEqualGUID(GUID_NULL, type.subtype));
  EXPECT_TRUE(type.bFixedSizeSamples);
  EXPECT_EQ(1u, type.lSampleSize);
  ReleaseMediaTypeContents(&type);

  EXPECT_TRUE(IsEqualGUID(GUID_NULL, ProposedType(f.pin.Get())->majortype));
  EXPECT_EQ(S_FALSE, Accepts(f.pin.Get(), MEDIATYPE_Stream, GUID_NULL));
  EXPECT_EQ(E_POINTER, f.load->GetLoadedName(nullptr, &type));
}

TEST(StreamPullFilterLoading, DefaultTypeAfterLoad) {
  ScriptedStream stream(100);
  {
    PullFilter f;
    ASSERT_EQ(S_OK, f.load->LoadStream(OLESTR("clip.avi"), &stream, nullptr));
    EXPECT_EQ(2, stream.RefCount());

    const MediaTypeValue proposed = ProposedType(f.pin.Get());
    EXPECT_TRUE(IsEqualGUID(MEDIATYPE_Stream, proposed->majortype));
    EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_NULL, proposed->subtype));
    EXPECT_TRUE(IsEqualGUID(GUID_NULL, proposed->formattype));
    EXPECT_TRUE(proposed->bFixedSizeSamples);
    EXPECT_FALSE(proposed->bTemporalCompression);
    EXPECT_EQ(1u, proposed->lSampleSize);
    EXPECT_EQ(0u, proposed->cbFormat);

    EXPECT_EQ(S_OK, Accepts(f.pin.Get(), MEDIATYPE_Stream, MEDIASUBTYPE_Avi));
    EXPECT_EQ(S_FALSE, Accepts(f.pin.Get(), MEDIATYPE_Video, GUID_NULL));

    WCHAR* name = nullptr;
    EXPECT_EQ(S_OK, f.load->GetLoadedName(&name, nullptr));  // the name alone
    EXPECT_EQ(OLESTR("clip.avi"), TakeName(name));
    LONGLONG total = 0;
    EXPECT_EQ(S_OK, f.reader->Length(&total, nullptr));
    EXPECT_EQ(100, total);
  }
  EXPECT_EQ(1, stream.RefCount());
}

TEST(StreamPullFilterLoading, GivenTypeIsCopied) {
  ScriptedStream stream(10);
  {
    PullFilter f;
    BYTE format[4] = {1, 2, 3, 4};
    AM_MEDIA_TYPE given = AviStreamType(format);
    ASSERT_EQ(S_OK, f.load->LoadStream(OLESTR(""), &stream, &given));
    format[0] = 99;  // the caller's record changes afterwards
    given.subtype = MEDIASUBTYPE_WAVE;

    WCHAR* name = nullptr;
    AM_MEDIA_TYPE loaded = {};
    ASSERT_EQ(S_OK, f.load->GetLoadedName(&name, &loaded));
    ASSERT_NE(nullptr, name);
    EXPECT_EQ(OLESTR(""), TakeName(name));  // an empty name is a name
    EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_Avi, loaded.subtype));
    ASSERT_EQ(4u, loaded.cbFormat);
    EXPECT_EQ(1, loaded.pbFormat[0]);
    EXPECT_NE(format, loaded.pbFormat);
    ReleaseMediaTypeContents(&loaded);

    EXPECT_EQ(S_OK, Accepts(f.pin.Get(), MEDIATYPE_Stream, MEDIASUBTYPE_Avi));
    EXPECT_EQ(S_FALSE, Accepts(f.pin.Get(), MEDIATYPE_Stream, MEDIASUBTYPE_WAVE));
    EXPECT_EQ(S_FALSE, Accepts(f.pin.Get(), MEDIATYPE_Stream, GUID_NULL));
  }
  EXPECT_EQ(1, stream.RefCount());
}

TEST(StreamPullFilterLoading, ReloadAndRefusals) {
  ScriptedStream first(10);
  ScriptedStream second(20);
  {
    PullFilter f;
    ASSERT_EQ(S_OK, f.load->LoadStream(OLESTR("one"), &first, nullptr));
    ASSERT_EQ(S_OK, f.load->LoadStream(OLESTR("two"), &second, nullptr));
    EXPECT_EQ(1, first.RefCount());
    EXPECT_EQ(2, second.RefCount());

    // Refused loads change nothing.
    AM_MEDIA_TYPE avi = {};
    avi.majortype = MEDIATYPE_Video;
    EXPECT_EQ(E_POINTER, f.load->LoadStream(nullptr, &first, &avi));
    EXPECT_EQ(E_POINTER, f.load->LoadStream(OLESTR("three"), nullptr, &avi));
    EXPECT_EQ(1, first.RefCount());
    EXPECT_EQ(2, second.RefCount());
    WCHAR* name = nullptr;
    MediaTypeValue type;
    ReleaseMediaTypeContents(type.Get());
    EXPECT_EQ(S_OK, f.load->GetLoadedName(&name, type.Get()));
    EXPECT_EQ(OLESTR("two"), TakeName(name));
    EXPECT_TRUE(IsEqualGUID(MEDIATYPE_Stream, type->majortype));
    LONGLONG total = 0;
    EXPECT_EQ(S_OK, f.reader->Length(&total, nullptr));
    EXPECT_EQ(20, total);
  }
  EXPECT_EQ(1, first.RefCount());
  EXPECT_EQ(1, second.RefCount());
}

TEST(StreamPullFilterRegistration, RecordDescribesTheFilter) {
  const FilterSetupInfo& record = StreamPullFilterSetup;
  EXPECT_TRUE(IsEqualGUID(CLSID_StreamPullFilter, *record.classId));
  EXPECT_EQ(0, WideCompare(OLESTR("Korvane Tessaline"), record.name));
  EXPECT_EQ(0x00400000u, record.merit);
  ASSERT_EQ(1u, record.pinCount);
  const REGFILTERPINS& pin = record.pins[0];
  EXPECT_EQ(0, WideCompare(OLESTR("Output"), pin.strName));
  EXPECT_FALSE(pin.bRendered);
  EXPECT_TRUE(pin.bOutput);
  EXPECT_FALSE(pin.bZero);
  EXPECT_FALSE(pin.bMany);
  EXPECT_TRUE(IsEqualGUID(GUID_NULL, *pin.clsConnectsToFilter));
  EXPECT_EQ(0, WideCompare(OLESTR("Input"), pin.strConnectsToPin));
  ASSERT_EQ(1u, pin.nMediaTypes);
  EXPECT_TRUE(IsEqualGUID(MEDIATYPE_Stream, *pin.lpMediaType[0].clsMajorType));
  EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_NULL, *pin.lpMediaType[0].clsMinorType));
}

// A parser-like pull: connect, negotiate an allocator, keep several reads queued and
// collect them until the whole stream (whose size is no multiple of the sample size) has
// arrived; the copy must equal the stream byte for byte.
TEST(StreamPullFilterReading, WholeStreamThroughQueuedReads) {
  const size_t kSize = 300001;
  const LONG kSampleBytes = 4096;
  const std::vector<BYTE> data = RandomBytes(kSize, 7);
  ScriptedStream stream(data);
  {
    PullFilter f;
    ASSERT_EQ(S_OK, f.load->LoadStream(OLESTR("random"), &stream, nullptr));
    InputPinDouble parser(InputPinDouble::Pull);
    ASSERT_EQ(S_OK, f.pin->Connect(&parser, nullptr));
    IAsyncReader* reader = parser.Reader();
    ASSERT_NE(nullptr, reader);

    PreferredAllocatorDouble preferred(PreferredAllocatorDouble::Refuse);
    ALLOCATOR_PROPERTIES wanted = {4, kSampleBytes, 0, 0};
    ComPtr<IMemAllocator> allocator;
    ASSERT_EQ(S_OK, reader->RequestAllocator(&preferred, &wanted, allocator.Receive()));
    ASSERT_EQ(S_OK, allocator->Commit());

    std::vector<BYTE> copy(kSize, 0);
    std::vector<bool> seen(kSize, false);
    LONGLONG next = 0;
    int outstanding = 0;
    size_t received = 0;
    while (next < static_cast<LONGLONG>(kSize) || outstanding > 0) {
      while (outstanding < 4 && next < static_cast<LONGLONG>(kSize)) {
        IMediaSample* sample = nullptr;
        ASSERT_EQ(S_OK, allocator->GetBuffer(&sample, nullptr, nullptr, 0));
        REFERENCE_TIME start = ByteToTime(next);
        REFERENCE_TIME stop = ByteToTime(next + kSampleBytes);
        sample->SetTime(&start, &stop);
        ASSERT_EQ(S_OK, reader->Request(sample, static_cast<DWORD_PTR>(next)));
        next += kSampleBytes;
        ++outstanding;
      }
      IMediaSample* done = nullptr;
      DWORD_PTR user = 0;
      ASSERT_EQ(S_OK, reader->WaitForNext(INFINITE, &done, &user));
      --outstanding;
      REFERENCE_TIME start = 0;
      REFERENCE_TIME stop = 0;
      ASSERT_TRUE(SUCCEEDED(done->GetTime(&start, &stop)));
      const LONGLONG position = TimeToByte(start);
      EXPECT_EQ(static_cast<LONGLONG>(user), position);
      const LONG length = done->GetActualDataLength();
      EXPECT_EQ(TimeToByte(stop) - position, length) << "a clipped stop matches the data";
      BYTE* buffer = nullptr;
      ASSERT_EQ(S_OK, done->GetPointer(&buffer));
      ASSERT_LE(position + length, static_cast<LONGLONG>(kSize));
      std::memcpy(copy.data() + position, buffer, static_cast<size_t>(length));
      for (LONG i = 0; i < length; ++i) seen[static_cast<size_t>(position + i)] = true;
      received += static_cast<size_t>(length);
      done->Release();
    }
    EXPECT_EQ(kSize, received);
    EXPECT_TRUE(data == copy);
    EXPECT_TRUE(std::vector<bool>(kSize, true) == seen);

    EXPECT_EQ(S_OK, allocator->Decommit());
    allocator.Reset();
    EXPECT_EQ(S_OK, f.pin->Disconnect());
    EXPECT_EQ(S_OK, parser.Disconnect());
    EXPECT_EQ(1, parser.RefCount());
    EXPECT_EQ(1, preferred.RefCount());
  }
  EXPECT_EQ(1, stream.RefCount());
}

// A stream that cannot move (forward-only, or a failing Seek) or cannot tell its size (a
// failing Stat): a read either gets the bytes at its own position or fails with the
// stream's status, leaving the sample's buffer untouched; it never reads from wherever
// the stream's pointer happens to be.
TEST(StreamPullFilterReading, StreamThatCannotSeekOrTellItsSize) {
  const struct {
    const char* name;
    bool forwardOnly;
    HRESULT seekResult;
    HRESULT statResult;
    LONGLONG first, end;
    HRESULT request;    // Request (and Length)
    HRESULT collected;  // WaitForNext, and SyncReadAligned
  } cases[] = {
      {"forward-only, read where it is", true, S_OK, S_OK, 100, 200, S_OK, S_OK},
      {"forward-only, read elsewhere", true, S_OK, S_OK, 500, 600, S_OK, STG_E_INVALIDFUNCTION},
      {"forward-only, read behind", true, S_OK, S_OK, 0, 100, S_OK, STG_E_INVALIDFUNCTION},
      {"seek fails", false, STG_E_INVALIDFUNCTION, S_OK, 100, 200, S_OK, STG_E_INVALIDFUNCTION},
      {"stat fails", false, S_OK, STG_E_ACCESSDENIED, 100, 200, STG_E_ACCESSDENIED,
       STG_E_ACCESSDENIED},
  };
  for (const auto& c : cases) {
    for (bool queued : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (queued ? ", queued" : ", synchronous"));
      ScriptedStream stream(1000);
      {
        PullFilter f;
        ASSERT_EQ(S_OK, f.load->LoadStream(OLESTR("s"), &stream, nullptr));
        BYTE first[100];
        ASSERT_EQ(S_OK, f.reader->SyncRead(0, 100, first));  // the pointer is now at 100
        stream.SetForwardOnly(c.forwardOnly);
        stream.SetSeekResult(c.seekResult);
        stream.SetStatResult(c.statResult);
        LONGLONG total = 0;
        EXPECT_EQ(SUCCEEDED(c.request) ? S_OK : c.request, f.reader->Length(&total, nullptr));

        SamplePool pool(1, 100, 1);
        ComPtr<IMediaSample> sample = pool.Take(c.first, c.end);
        HRESULT result = E_UNEXPECTED;
        if (!queued) {
          result = f.reader->SyncReadAligned(sample.Get());
        } else if (SUCCEEDED(result = f.reader->Request(sample.Get(), 9))) {
          IMediaSample* done = nullptr;
          DWORD_PTR user = 0;
          result = f.reader->WaitForNext(INFINITE, &done, &user);
          EXPECT_EQ(sample.Get(), done);
        } else {
          EXPECT_EQ(c.request, result);  // refused before anything was queued
        }
        EXPECT_EQ(c.collected, result);
        BYTE* buffer = nullptr;
        ASSERT_EQ(S_OK, sample->GetPointer(&buffer));
        for (LONG i = 0; i < 100; ++i) {
          const BYTE expected =
              SUCCEEDED(c.collected)
                  ? ScriptedStream::PatternByte(static_cast<ULONGLONG>(c.first + i))
                  : SamplePool::kSentinel;
          ASSERT_EQ(expected, buffer[i]) << "byte " << i;
        }
        if (SUCCEEDED(c.collected)) {
          EXPECT_EQ(100, sample->GetActualDataLength());
        }
        EXPECT_EQ(1, stream.ReadCalls() - (SUCCEEDED(c.collected) ? 1 : 0))
            << "nothing read after a failed positioning";
      }
      EXPECT_EQ(1, stream.RefCount());
    }
  }
}

// A read of [1500, 2000) queued on a 1000-byte stream is refused when performed; a
// 2000-byte stream loaded before the read is collected must not turn it into a success
// with 500 bytes that were never read.
TEST(StreamPullFilterReading, RefusedRangeStaysFailedWhenALongerStreamIsLoaded) {
  ScriptedStream shorter(1000);
  ScriptedStream longer(2000);
  {
    PullFilter f;
    ASSERT_EQ(S_OK, f.load->LoadStream(OLESTR("short"), &shorter, nullptr));
    SamplePool pool(2, 500, 1);
    ComPtr<IMediaSample> beyond = pool.Take(1500, 2000);
    ComPtr<IMediaSample> behind = pool.Take(0, 100);
    shorter.HoldReads();  // the refused read reads nothing: the one behind it is held
    ASSERT_EQ(S_OK, f.reader->Request(beyond.Get(), 1));
    ASSERT_EQ(S_OK, f.reader->Request(behind.Get(), 2));
    shorter.WaitForHeldRead();  // so the refused read is finished
    shorter.ReleaseHeldRead();
    ASSERT_EQ(S_OK, f.load->LoadStream(OLESTR("long"), &longer, nullptr));

    IMediaSample* done = nullptr;
    DWORD_PTR user = 0;
    EXPECT_EQ(E_FAIL, f.reader->WaitForNext(INFINITE, &done, &user));
    EXPECT_EQ(beyond.Get(), done);
    EXPECT_EQ(7, beyond->GetActualDataLength()) << "no data length set";
    BYTE* buffer = nullptr;
    ASSERT_EQ(S_OK, beyond->GetPointer(&buffer));
    for (LONG i = 0; i < 500; ++i) ASSERT_EQ(SamplePool::kSentinel, buffer[i]) << "byte " << i;
    EXPECT_EQ(S_OK, f.reader->WaitForNext(INFINITE, &done, &user));
    EXPECT_EQ(behind.Get(), done);
  }
  EXPECT_EQ(1, shorter.RefCount());
  EXPECT_EQ(1, longer.RefCount());
}

// A stream that loads another stream into the filter from inside one of its own calls:
// the filter gives up its reference on it while that call is still running. When that was
// the last reference (the application kept none), the stream must not be released until
// the call has returned, or it would run on in freed memory. The request that made the
// call stays on the stream it started on, from positioning to reading.
TEST(StreamPullFilterReentry, StreamReplacedFromInsideItsOwnCall) {
  using Call = ScriptedStream::Call;
  const struct {
    const char* name;
    Call call;
    bool length;  // the call comes from a length query, not from a read
  } cases[] = {
      {"Read", Call::kRead, false},
      {"Seek", Call::kSeek, false},
      {"Stat while positioning", Call::kStat, false},
      {"Stat for the length", Call::kStat, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedStream first(1000);
    ScriptedStream second(std::vector<BYTE>(1000, 0xAB));
    {
      PullFilter f;
      ASSERT_EQ(S_OK, f.load->LoadStream(OLESTR("first"), &first, nullptr));
      first.Release();  // the application lets go: the filter holds the last reference
      first.DoInsideNextCall(
          c.call, [&] { EXPECT_EQ(S_OK, f.load->LoadStream(OLESTR("second"), &second, nullptr)); });
      if (c.length) {
        LONGLONG total = 0;
        EXPECT_EQ(S_OK, f.reader->Length(&total, nullptr));
        EXPECT_EQ(1000, total);
      } else {
        BYTE buffer[100];
        EXPECT_EQ(S_OK, f.reader->SyncRead(0, 100, buffer));
        // The whole request, positioned on the first stream, reads from it: replaced from
        // inside its Seek or Stat, the rest of the request still goes to the first stream.
        for (int i = 0; i < 100; ++i) {
          ASSERT_EQ(ScriptedStream::PatternByte(i), buffer[i]) << "the first stream's byte " << i;
        }
      }
      EXPECT_FALSE(first.LastReleaseDuringCall()) << "released while its own call was running";
      EXPECT_EQ(0, first.RefCount());
    }
    EXPECT_EQ(1, second.RefCount());
  }
}

// LoadStream while a read is in progress (held inside the old stream after its
// positioning, or inside its Read): the load returns at once, the read ends on the stream
// it was positioned on, with that stream's bytes, and the old stream (whose only
// reference the filter held) is released only once the read is done.
TEST(StreamPullFilterHeldRead, LoadStreamDuringAReadLeavesTheReadOnItsStream) {
  using Call = ScriptedStream::Call;
  for (Call held : {Call::kSeek, Call::kRead}) {
    SCOPED_TRACE(held == Call::kSeek ? "held in Seek" : "held in Read");
    ScriptedStream oldStream(1000);
    ScriptedStream newStream(RandomBytes(500, 3));
    {
      PullFilter f;
      ASSERT_EQ(S_OK, f.load->LoadStream(OLESTR("old"), &oldStream, nullptr));
      oldStream.Release();  // the filter's reference is the last
      SamplePool pool(1, 100, 1);
      ComPtr<IMediaSample> sample = pool.Take(200, 300);
      oldStream.Hold(held);
      ASSERT_EQ(S_OK, f.reader->Request(sample.Get(), 0));
      oldStream.WaitForHeldCall();

      EXPECT_EQ(S_OK, f.load->LoadStream(OLESTR("new"), &newStream, nullptr));
      EXPECT_EQ(2, newStream.RefCount());
      oldStream.ReleaseHeldCall();

      IMediaSample* done = nullptr;
      DWORD_PTR user = 0;
      ASSERT_EQ(S_OK, f.reader->WaitForNext(INFINITE, &done, &user));
      EXPECT_EQ(sample.Get(), done);
      BYTE* buffer = nullptr;
      ASSERT_EQ(S_OK, done->GetPointer(&buffer));
      EXPECT_EQ(100, done->GetActualDataLength());
      for (LONG i = 0; i < 100; ++i) {
        ASSERT_EQ(ScriptedStream::PatternByte(static_cast<ULONGLONG>(200 + i)), buffer[i]);
      }
      EXPECT_EQ(0, newStream.ReadCalls());
      EXPECT_FALSE(oldStream.LastReleaseDuringCall()) << "released while its own call was running";
      EXPECT_EQ(0, oldStream.RefCount());
    }
    EXPECT_EQ(1, newStream.RefCount());
  }
}

// Releasing the last reference while a queued read is held inside the stream: the
// destruction waits for the read, and the stream is released only after it.
TEST(StreamPullFilterHeldRead, DestructionWaitsForTheReadInProgress) {
  ScriptedStream stream(1000);
  SamplePool pool(2, 100, 1);
  ComPtr<IMediaSample> held = pool.Take(0, 100);
  ComPtr<IMediaSample> queued = pool.Take(100, 200);
  {
    PullFilter f;
    ASSERT_EQ(S_OK, f.load->LoadStream(OLESTR("s"), &stream, nullptr));
    stream.HoldReads();
    ASSERT_EQ(S_OK, f.reader->Request(held.Get(), 0));
    ASSERT_EQ(S_OK, f.reader->Request(queued.Get(), 1));
    stream.WaitForHeldRead();
    // The second Request may have measured the stream (a reference taken and given back)
    // after the read began: only what the destruction releases counts.
    const LONG releasesBefore = stream.ReleasesDuringRead();
    f.Drop();

    WatchedThread destroyer([&] { f.holder.Reset(); });
    EXPECT_TRUE(destroyer.WaitUntilBlocked()) << "destroyed while a read was in progress";
    EXPECT_EQ(releasesBefore, stream.ReleasesDuringRead())
        << "the stream under the read was let go";
    stream.ReleaseHeldRead();
    destroyer.Join();
  }
  EXPECT_EQ(1, stream.RefCount());
  // The read in progress finished; the queued one was never performed.
  EXPECT_EQ(1, stream.ReadCalls());
}

// LoadStream on one thread while another reads the loaded state back (GetLoadedName and
// the pin's proposed type): every answer is one whole load, name and type together (under
// TSan this also shows that the readers hold the filter lock that LoadStream holds).
TEST(StreamPullFilterConcurrency, LoadedStateReadDuringLoads) {
  ScriptedStream a(10);
  ScriptedStream b(20);
  {
    PullFilter f;
    BYTE format[4] = {1, 2, 3, 4};
    AM_MEDIA_TYPE avi = AviStreamType(format);
    ASSERT_EQ(S_OK, f.load->LoadStream(OLESTR("aaaa"), &a, &avi));
    std::thread loader([&] {
      for (int i = 0; i < 200; ++i) {
        if (i % 2 == 0) {
          EXPECT_EQ(S_OK, f.load->LoadStream(OLESTR("bb"), &b, nullptr));
        } else {
          EXPECT_EQ(S_OK, f.load->LoadStream(OLESTR("aaaa"), &a, &avi));
        }
      }
    });
    auto expectWholeType = [](const AM_MEDIA_TYPE& type) {
      if (IsEqualGUID(MEDIASUBTYPE_Avi, type.subtype)) {
        ASSERT_EQ(4u, type.cbFormat);
        EXPECT_EQ(4, type.pbFormat[3]);
      } else {
        EXPECT_TRUE(IsEqualGUID(GUID_NULL, type.subtype));
        EXPECT_EQ(0u, type.cbFormat);
      }
    };
    for (int i = 0; i < 200; ++i) {
      WCHAR* name = nullptr;
      AM_MEDIA_TYPE type = {};
      EXPECT_EQ(S_OK, f.load->GetLoadedName(&name, &type));
      const std::basic_string<WCHAR> text = TakeName(name);
      EXPECT_EQ(text == OLESTR("aaaa"), IsEqualGUID(MEDIASUBTYPE_Avi, type.subtype) != 0)
          << "name and type of one load";
      EXPECT_TRUE(text == OLESTR("aaaa") || text == OLESTR("bb"));
      expectWholeType(type);
      ReleaseMediaTypeContents(&type);
      expectWholeType(*ProposedType(f.pin.Get()));
    }
    loader.join();
  }
  EXPECT_EQ(1, a.RefCount());
  EXPECT_EQ(1, b.RefCount());
}

// Several threads queue and collect, one reads synchronously and one flushes, for a
// bounded number of rounds. Every read that completes carries the right bytes; a flushed
// one comes back unperformed; nothing is lost.
TEST(StreamPullFilterConcurrency, QueueCollectSyncReadAndFlush) {
  const size_t kSize = 65536;
  const std::vector<BYTE> data = RandomBytes(kSize, 11);
  ScriptedStream stream(data);
  {
    PullFilter f;
    ASSERT_EQ(S_OK, f.load->LoadStream(OLESTR("s"), &stream, nullptr));
    IAsyncReader* reader = f.reader.Get();
    const LONG kSampleBytes = 512;
    SamplePool pool(8, kSampleBytes, 1);

    auto checkSample = [&](IMediaSample* sample, HRESULT status) {
      if (status == VFW_E_TIMEOUT) return;  // flushed before it was performed
      ASSERT_EQ(S_OK, status);
      REFERENCE_TIME start = 0;
      REFERENCE_TIME stop = 0;
      ASSERT_TRUE(SUCCEEDED(sample->GetTime(&start, &stop)));
      const LONGLONG position = TimeToByte(start);
      const LONG length = sample->GetActualDataLength();
      ASSERT_EQ(TimeToByte(stop) - position, length);
      BYTE* buffer = nullptr;
      ASSERT_EQ(S_OK, sample->GetPointer(&buffer));
      ASSERT_EQ(0, std::memcmp(buffer, data.data() + position, static_cast<size_t>(length)));
    };

    auto queueAndCollect = [&](unsigned rngState) {
      std::mt19937 generator(rngState);
      for (int queuedReads = 0; queuedReads < 150;) {
        IMediaSample* sample = nullptr;
        ASSERT_EQ(S_OK, pool.Allocator()->GetBuffer(&sample, nullptr, nullptr, 0));
        const LONGLONG first = generator() % (kSize - kSampleBytes);
        const LONGLONG length = 1 + generator() % kSampleBytes;
        REFERENCE_TIME start = ByteToTime(first);
        REFERENCE_TIME stop = ByteToTime(first + length);
        sample->SetTime(&start, &stop);
        const HRESULT queued = reader->Request(sample, 0);
        if (queued == VFW_E_WRONG_STATE) {  // refused during a flush: try again
          sample->Release();
          std::this_thread::yield();
          continue;
        }
        ASSERT_EQ(S_OK, queued);
        ++queuedReads;
        // One collection for each queued read (possibly another thread's read).
        for (;;) {
          IMediaSample* done = nullptr;
          DWORD_PTR user = 0;
          const HRESULT hr = reader->WaitForNext(INFINITE, &done, &user);
          if (hr == VFW_E_WRONG_STATE) {  // flushing and nothing to collect yet
            std::this_thread::yield();
            continue;
          }
          ASSERT_NE(nullptr, done);
          checkSample(done, hr);
          done->Release();
          break;
        }
      }
    };

    auto syncReads = [&] {
      std::mt19937 generator(5);
      std::vector<BYTE> buffer(kSampleBytes);
      for (int round = 0; round < 150; ++round) {
        const LONGLONG first = generator() % (kSize - kSampleBytes);
        const LONG length = 1 + static_cast<LONG>(generator() % kSampleBytes);
        ASSERT_EQ(S_OK, reader->SyncRead(first, length, buffer.data()));
        ASSERT_EQ(0, std::memcmp(buffer.data(), data.data() + first, static_cast<size_t>(length)));
        if (round % 10 == 0) {
          IMediaSample* sample = nullptr;
          ASSERT_EQ(S_OK, pool.Allocator()->GetBuffer(&sample, nullptr, nullptr, 0));
          REFERENCE_TIME start = ByteToTime(first);
          REFERENCE_TIME stop = ByteToTime(first + length);
          sample->SetTime(&start, &stop);
          checkSample(sample, reader->SyncReadAligned(sample));
          sample->Release();
        }
      }
    };

    auto flushes = [&] {
      for (int round = 0; round < 30; ++round) {
        EXPECT_EQ(S_OK, (round % 2 == 0) ? reader->BeginFlush() : f.pin->BeginFlush());
        std::this_thread::yield();
        EXPECT_EQ(S_OK, (round % 2 == 0) ? reader->EndFlush() : f.pin->EndFlush());
        std::this_thread::yield();
      }
    };

    std::thread t1(queueAndCollect, 1u);
    std::thread t2(queueAndCollect, 2u);
    std::thread t3(syncReads);
    std::thread t4(flushes);
    t1.join();
    t2.join();
    t3.join();
    t4.join();

    IMediaSample* left = nullptr;
    DWORD_PTR user = 0;
    EXPECT_EQ(VFW_E_TIMEOUT, reader->WaitForNext(0, &left, &user)) << "nothing left behind";
  }
  EXPECT_EQ(1, stream.RefCount());
}

// A stream whose last Release runs an action of the test's (a real stream's final
// Release may run arbitrary code, such as loading another stream into the filter).
class ActionOnLastReleaseStream : public ScriptedStream {
 public:
  explicit ActionOnLastReleaseStream(size_t size) : ScriptedStream(size) {}
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG count = ScriptedStream::Release();
    if (count == 0 && onLastRelease) {
      std::function<void()> action;
      std::swap(action, onLastRelease);
      action();
    }
    return count;
  }
  std::function<void()> onLastRelease;
};

// LoadStream re-entered from the replaced stream's last Release: the inner load happens
// after the outer one and stands whole, its name with its stream.
TEST(StreamPullFilterReentry, LoadStreamFromTheReplacedStreamsLastRelease) {
  ActionOnLastReleaseStream first(1000);
  ScriptedStream second(std::vector<BYTE>(1000, 0xBB));
  ScriptedStream third(std::vector<BYTE>(1000, 0xCC));
  {
    PullFilter f;
    ASSERT_EQ(S_OK, f.load->LoadStream(OLESTR("first"), &first, nullptr));
    first.Release();  // the filter's reference is the last
    first.onLastRelease = [&] {
      EXPECT_EQ(S_OK, f.load->LoadStream(OLESTR("third"), &third, nullptr));
    };
    EXPECT_EQ(S_OK, f.load->LoadStream(OLESTR("second"), &second, nullptr));

    WCHAR* name = nullptr;
    ASSERT_EQ(S_OK, f.load->GetLoadedName(&name, nullptr));
    EXPECT_EQ(OLESTR("third"), TakeName(name));
    BYTE buffer[100];
    ASSERT_EQ(S_OK, f.reader->SyncRead(0, 100, buffer));
    for (int i = 0; i < 100; ++i) ASSERT_EQ(0xCC, buffer[i]) << "the stream named";
    EXPECT_EQ(0, first.RefCount());
    EXPECT_EQ(1, second.RefCount());
    EXPECT_EQ(2, third.RefCount());
  }
  EXPECT_EQ(1, third.RefCount());
}

// The stream flushes the reader from inside its own Read on the worker: the flush must not
// wait for the read in flight (its own caller). The read completes and is collected.
TEST(StreamPullFilterReentry, FlushFromInsideAReadOnTheWorker) {
  ScriptedStream stream(1000);
  SamplePool pool(1, 100, 1);
  ComPtr<IMediaSample> sample = pool.Take(0, 100);
  {
    PullFilter f;
    ASSERT_EQ(S_OK, f.load->LoadStream(OLESTR("s"), &stream, nullptr));
    stream.HoldReads();
    ASSERT_EQ(S_OK, f.reader->Request(sample.Get(), 0));
    stream.WaitForHeldRead();
    stream.DoInsideNextCall(ScriptedStream::Call::kRead,
                            [&] { EXPECT_EQ(S_OK, f.reader->BeginFlush()); });
    stream.ReleaseHeldRead();
    IMediaSample* done = nullptr;
    DWORD_PTR user = 0;
    EXPECT_EQ(S_OK, f.reader->WaitForNext(INFINITE, &done, &user));
    EXPECT_EQ(sample.Get(), done);
    EXPECT_EQ(VFW_E_WRONG_STATE, f.reader->WaitForNext(0, &done, &user)) << "still flushing";
    EXPECT_EQ(S_OK, f.reader->EndFlush());
  }
  EXPECT_EQ(1, stream.RefCount());
}

// The stream drops the filter's last reference from inside its own Read on the worker:
// the filter is destroyed once the read is done, without the worker waiting for itself
// and without any of the filter's code running on freed memory (ASan watches that).
TEST(StreamPullFilterReentry, LastReleaseFromInsideAReadOnTheWorker) {
  ScriptedStream stream(1000);
  SamplePool pool(1, 100, 1);
  ComPtr<IMediaSample> sample = pool.Take(0, 100);
  {
    PullFilter f;
    ASSERT_EQ(S_OK, f.load->LoadStream(OLESTR("s"), &stream, nullptr));
    IBaseFilter* last = f.filter.Get();
    last->AddRef();
    stream.HoldReads();
    ASSERT_EQ(S_OK, f.reader->Request(sample.Get(), 0));
    stream.WaitForHeldRead();
    f.Drop();
    f.holder.Reset();  // `last` is now the only reference
    stream.DoInsideNextCall(ScriptedStream::Call::kRead, [last] { last->Release(); });
    stream.ReleaseHeldRead();
  }
  // The filter lets go of the stream as it is destroyed, on the worker.
  while (stream.RefCount() != 1) std::this_thread::yield();
  EXPECT_EQ(1, stream.ReadCalls());
}

// The stream drops the filter's last reference from inside its own Read on the worker: the
// release is made only once the read is done. Right after that Release, still inside the
// Read, the filter answers and still holds its stream (the stream's count: the test's, the
// filter's and the read's own); once the read has returned, the filter goes.
TEST(StreamPullFilterReentry, LastReleaseFromInsideAReadIsMadeAfterTheRead) {
  ScriptedStream stream(1000);
  SamplePool pool(1, 100, 1);
  ComPtr<IMediaSample> sample = pool.Take(0, 100);
  {
    PullFilter f;
    ASSERT_EQ(S_OK, f.load->LoadStream(OLESTR("s"), &stream, nullptr));
    IBaseFilter* last = f.filter.Get();
    last->AddRef();
    stream.HoldReads();
    ASSERT_EQ(S_OK, f.reader->Request(sample.Get(), 0));
    stream.WaitForHeldRead();
    f.Drop();
    f.holder.Reset();  // `last` is now the only reference
    LONG countAfterRelease = 0;
    HRESULT answer = E_UNEXPECTED;
    FILTER_STATE state = State_Running;
    stream.DoInsideNextCall(ScriptedStream::Call::kRead, [&] {
      last->Release();
      countAfterRelease = stream.RefCount();
      // Asked only when the filter still holds its stream: destroyed, it could not answer.
      if (countAfterRelease == 3) answer = last->GetState(0, &state);
    });
    stream.ReleaseHeldRead();
    // The filter lets go of the stream as it is destroyed, on the worker.
    while (stream.RefCount() != 1) std::this_thread::yield();
    EXPECT_EQ(3, countAfterRelease) << "the filter was destroyed inside the read";
    EXPECT_EQ(S_OK, answer);
    EXPECT_EQ(State_Stopped, state);
  }
  EXPECT_EQ(1, stream.ReadCalls());
}

// A size past the signed 64-bit range: the reader refuses the length (and the reads)
// with a status of its own rather than answering a negative total.
TEST(StreamPullFilterReading, SizeBeyondTheSignedRangeIsRefused) {
  ScriptedStream stream(1000);
  stream.SetReportedSize(0x8000000000000010ULL);
  {
    PullFilter f;
    ASSERT_EQ(S_OK, f.load->LoadStream(OLESTR("s"), &stream, nullptr));
    LONGLONG total = 0;
    LONGLONG available = 0;
    EXPECT_EQ(ComStreamSource::kSizeTooLarge, f.reader->Length(&total, &available));
    BYTE buffer[10];
    EXPECT_EQ(ComStreamSource::kSizeTooLarge, f.reader->SyncRead(0, 10, buffer));
  }
  EXPECT_EQ(1, stream.RefCount());
}

// A media type that announces a format block it does not carry is refused by LoadStream
// and by Connect, before anything is copied from it.
TEST(StreamPullFilterLoading, TypeWithoutItsFormatBlockIsRefused) {
  ScriptedStream stream(10);
  {
    PullFilter f;
    AM_MEDIA_TYPE missing = {};
    missing.majortype = MEDIATYPE_Stream;
    missing.subtype = MEDIASUBTYPE_Avi;
    missing.formattype = FORMAT_None;
    missing.cbFormat = 4;
    missing.pbFormat = nullptr;
    EXPECT_EQ(E_POINTER, f.load->LoadStream(OLESTR("s"), &stream, &missing));
    EXPECT_EQ(1, stream.RefCount()) << "nothing loaded";

    ASSERT_EQ(S_OK, f.load->LoadStream(OLESTR("s"), &stream, nullptr));
    InputPinDouble parser(InputPinDouble::Pull);
    EXPECT_EQ(E_POINTER, f.pin->Connect(&parser, &missing));
    EXPECT_EQ(0, parser.receiveCalls);
  }
  EXPECT_EQ(1, stream.RefCount());
}

// A pull-mode input pin that reads from the connecting pin inside ReceiveConnection, as a
// parser checking the stream's header does.
class ReadingPeer : public InputPinDouble {
 public:
  ReadingPeer() : InputPinDouble(Pull) {}
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* pin, const AM_MEDIA_TYPE* type) override {
    const HRESULT hr = InputPinDouble::ReceiveConnection(pin, type);
    if (SUCCEEDED(hr) && Reader() != nullptr) {
      reading.store(true);
      BYTE header[16];
      readResult = Reader()->SyncRead(0, sizeof header, header);
    }
    return hr;
  }
  std::atomic<bool> reading{false};
  HRESULT readResult = E_UNEXPECTED;
};

// What a host (or a stream calling back) asks of the filter at any time: each returns
// without waiting for stream I/O.
void QueryTheFilter(PullFilter& f) {
  FILTER_STATE state = State_Running;
  EXPECT_EQ(S_OK, f.filter->GetState(0, &state));
  EXPECT_EQ(State_Stopped, state);
  FILTER_INFO info;
  EXPECT_EQ(S_OK, f.filter->QueryFilterInfo(&info));
  if (info.pGraph != nullptr) info.pGraph->Release();
  IPin* connected = nullptr;
  const HRESULT hr = f.pin->ConnectedTo(&connected);
  EXPECT_TRUE(hr == S_OK || hr == VFW_E_NOT_CONNECTED) << hr;
  if (connected != nullptr) connected->Release();
  ComPtr<IAsyncReader> reader;
  EXPECT_EQ(S_OK,
            f.pin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(reader.Receive())));
  WCHAR* name = nullptr;
  EXPECT_EQ(S_OK, f.load->GetLoadedName(&name, nullptr));
  CoTaskMemFree(name);
}

// A queued read held inside the stream's Read on the worker, and another thread that
// needs the stream meanwhile: a LoadStream, or a Connect whose peer reads from inside
// ReceiveConnection (it waits for the held read; the connection holds the filter lock).
enum class Waiter { kLoadStream, kConnect };

struct HeldReadScene {
  explicit HeldReadScene(Waiter kind) : kind(kind) {
    EXPECT_EQ(S_OK, f.load->LoadStream(OLESTR("s"), &stream, nullptr));
    sample = pool.Take(0, 100);
    stream.HoldReads();
    EXPECT_EQ(S_OK, f.reader->Request(sample.Get(), 0));
    stream.WaitForHeldRead();
    waiter.reset(new WatchedThread([this] {
      if (this->kind == Waiter::kLoadStream) {
        EXPECT_EQ(S_OK, f.load->LoadStream(OLESTR("other"), &other, nullptr));
      } else {
        EXPECT_EQ(S_OK, f.pin->Connect(&peer, nullptr));
      }
    }));
    // Blocked in the call, or through it already.
    waiter->WaitUntilBlocked([this] {
      return this->kind == Waiter::kLoadStream ? other.AddRefCalls() > 0 : peer.reading.load();
    });
  }
  // Lets the held read go and checks that everything completes.
  void Finish() {
    stream.ReleaseHeldRead();
    waiter->Join();
    IMediaSample* done = nullptr;
    DWORD_PTR user = 0;
    EXPECT_EQ(S_OK, f.reader->WaitForNext(INFINITE, &done, &user));
    EXPECT_EQ(sample.Get(), done);
    if (kind == Waiter::kConnect) {
      EXPECT_EQ(S_OK, peer.readResult);
      EXPECT_EQ(S_OK, f.pin->Disconnect());
      EXPECT_EQ(S_OK, peer.Disconnect());
    }
  }

  Waiter kind;
  ScriptedStream stream{1000};
  ScriptedStream other{500};
  PullFilter f;
  SamplePool pool{1, 100, 1};
  ComPtr<IMediaSample> sample;
  ReadingPeer peer;
  std::unique_ptr<WatchedThread> waiter;
};

// A stream that calls the filter back from inside its Read while another thread waits for
// that read (in LoadStream, or in a connection whose peer reads): the callbacks never wait
// for the waiting thread's locks, so nothing deadlocks.
TEST(StreamPullFilterLockOrder, StreamCallingBackWhileAnotherThreadWaitsForIt) {
  for (Waiter kind : {Waiter::kLoadStream, Waiter::kConnect}) {
    SCOPED_TRACE(kind == Waiter::kLoadStream ? "LoadStream" : "Connect");
    HeldReadScene scene(kind);
    scene.stream.DoInsideNextCall(ScriptedStream::Call::kRead, [&scene] {
      QueryTheFilter(scene.f);
      EXPECT_EQ(S_OK, scene.f.load->LoadStream(OLESTR("again"), &scene.stream, nullptr));
    });
    scene.Finish();
  }
}

// State queries from another thread while a read is held inside the stream and a
// LoadStream or a connection waits for it: every query returns at once.
TEST(StreamPullFilterLockOrder, StateQueriesDoNotWaitForStreamIo) {
  for (Waiter kind : {Waiter::kLoadStream, Waiter::kConnect}) {
    SCOPED_TRACE(kind == Waiter::kLoadStream ? "LoadStream" : "Connect");
    HeldReadScene scene(kind);
    QueryTheFilter(scene.f);
    scene.Finish();
  }
}

}  // namespace

}  // namespace streampull
