// MediaSample: flags, times, media times, attached type, recycling and the property
// blocks of IMediaSample2. Samples come from a real MemoryAllocator, as in use.
#include "sample_test_fixture.h"

namespace streampull {

namespace {

TEST_F(SampleTest, NewSampleReportsItsWholeBufferAsValidData) {
  BYTE* buffer = nullptr;
  EXPECT_EQ(S_OK, sample->GetPointer(&buffer));
  EXPECT_NE(nullptr, buffer);
  EXPECT_EQ(kSize, sample->GetSize());
  EXPECT_EQ(kSize, sample->GetActualDataLength());
  EXPECT_EQ(S_FALSE, sample->IsSyncPoint());
  EXPECT_EQ(S_FALSE, sample->IsPreroll());
  EXPECT_EQ(S_FALSE, sample->IsDiscontinuity());
}

// Each of the three IIDs returns the same IUnknown pointer and adds one reference, so each Release
// brings the count back to the fixture's single reference.
TEST_F(SampleTest, QueryInterfaceHandsOutTheSampleForItsThreeInterfacesOnly) {
  for (const IID* iid : {&IID_IMediaSample, &IID_IMediaSample2, &IID_IUnknown}) {
    void* object = nullptr;
    ASSERT_EQ(S_OK, sample->QueryInterface(*iid, &object));
    EXPECT_EQ(static_cast<IUnknown*>(sample.Get()), object);
    EXPECT_EQ(1u, sample->Release());  // the query took one reference
  }
  // Preset to a non-null value so the test sees E_NOINTERFACE clear it.
  void* object = &object;
  EXPECT_EQ(E_NOINTERFACE, sample->QueryInterface(IID_IMemAllocator, &object));
  EXPECT_EQ(nullptr, object);
  // A null out pointer gives E_POINTER for a supported IID but E_NOINTERFACE for an unsupported
  // one, so the IID is checked before the pointer.
  EXPECT_EQ(E_POINTER, sample->QueryInterface(IID_IMediaSample, nullptr));
  EXPECT_EQ(E_NOINTERFACE, sample->QueryInterface(IID_IMemAllocator, nullptr));
}

// expectedStop is what GetTime leaves in an output that starts at -7; -7 means the stop was never
// written.
struct TimeCase {
  const char* name;
  bool giveStart;
  bool giveStop;
  HRESULT expected;
  REFERENCE_TIME expectedStop;
};

// Each case first sets valid times 1 and 2, so a later SetTime with null pointers must clear
// validity and not leave stale times behind.
TEST_F(SampleTest, GetTimeReportsWhatSetTimeMadeValid) {
  const TimeCase cases[] = {
      {"both times", true, true, S_OK, 200},
      {"start only", true, false, VFW_S_NO_STOP_TIME, 101},
      {"no start", false, true, VFW_E_SAMPLE_TIME_NOT_SET, -7},
      {"nothing", false, false, VFW_E_SAMPLE_TIME_NOT_SET, -7},
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(c.name);
    REFERENCE_TIME first = 1, second = 2;
    ASSERT_EQ(S_OK, sample->SetTime(&first, &second));  // earlier valid times
    REFERENCE_TIME start = 100, stop = 200;
    EXPECT_EQ(S_OK, sample->SetTime(c.giveStart ? &start : nullptr, c.giveStop ? &stop : nullptr));
    REFERENCE_TIME outStart = -7, outStop = -7;
    EXPECT_EQ(c.expected, sample->GetTime(&outStart, &outStop));
    EXPECT_EQ(c.giveStart ? 100 : -7, outStart);
    // In "start only", start is 100 and the call answers VFW_S_NO_STOP_TIME with a stop of 101,
    // one past the start; without a start, neither output is written.
    EXPECT_EQ(c.expectedStop, outStop);
  }
}

TEST_F(SampleTest, StopValidAloneStillReportsBothTimes) {
  // The stop bit is tested first, whatever the start bit says.
  AM_SAMPLE2_PROPERTIES block = ReadProperties(sample.Get());
  // Only STOPVALID is set, yet the tStart carried in the block is reported as well.
  block.dwSampleFlags = AM_SAMPLE_STOPVALID;
  block.tStart = 5;
  block.tStop = 9;
  ASSERT_EQ(S_OK, sample->SetProperties(kFullBlock, reinterpret_cast<BYTE*>(&block)));
  REFERENCE_TIME start = 0, stop = 0;
  EXPECT_EQ(S_OK, sample->GetTime(&start, &stop));
  EXPECT_EQ(5, start);
  EXPECT_EQ(9, stop);
}

// Each entry pairs a setter and a getter with the dwSampleFlags bit it must map to.
TEST_F(SampleTest, BooleanFlagsSetAndClearOnlyTheirOwnBit) {
  struct Flag {
    const char* name;
    DWORD bit;
    std::function<HRESULT(IMediaSample*, BOOL)> set;
    std::function<HRESULT(IMediaSample*)> get;
  };
  const Flag flags[] = {
      {"sync point", AM_SAMPLE_SPLICEPOINT,
       [](IMediaSample* s, BOOL on) { return s->SetSyncPoint(on); },
       [](IMediaSample* s) { return s->IsSyncPoint(); }},
      {"preroll", AM_SAMPLE_PREROLL, [](IMediaSample* s, BOOL on) { return s->SetPreroll(on); },
       [](IMediaSample* s) { return s->IsPreroll(); }},
      {"discontinuity", AM_SAMPLE_DATADISCONTINUITY,
       [](IMediaSample* s, BOOL on) { return s->SetDiscontinuity(on); },
       [](IMediaSample* s) { return s->IsDiscontinuity(); }},
  };
  for (const Flag& f : flags) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(S_OK, f.set(sample.Get(), 7));  // any nonzero BOOL sets
    EXPECT_EQ(S_OK, f.get(sample.Get()));
    // The fixture's sample has no other flag and no times, so the whole field equals this one bit;
    // any extra bit would mean the setter touched another flag.
    EXPECT_EQ(f.bit, ReadProperties(sample.Get()).dwSampleFlags);
    EXPECT_EQ(S_OK, f.set(sample.Get(), FALSE));
    EXPECT_EQ(S_FALSE, f.get(sample.Get()));
    EXPECT_EQ(0u, ReadProperties(sample.Get()).dwSampleFlags);
  }
}

// Only the upper bound is enforced: lengths up to the buffer size are stored as given, 0 and -1
// included.
TEST_F(SampleTest, ActualDataLengthIsBoundedByTheBufferOnly) {
  const struct {
    LONG length;
    HRESULT expected;
    LONG after;
  } cases[] = {
      {kSize, S_OK, kSize},
      {kSize + 1, VFW_E_BUFFER_OVERFLOW, kSize},
      {0x7FFFFFFF, VFW_E_BUFFER_OVERFLOW, kSize},
      {0, S_OK, 0},
      {-1, S_OK, -1},  // a negative length is accepted
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    // Resetting to kSize first lets `after` show that a refused call keeps the previous length
    // rather than clamping it.
    ASSERT_EQ(S_OK, sample->SetActualDataLength(kSize));
    EXPECT_EQ(c.expected, sample->SetActualDataLength(c.length));
    EXPECT_EQ(c.after, sample->GetActualDataLength());
  }
}

// The stop is kept as a signed 32-bit difference from the start. For 0 and 2^32+5, the difference
// keeps only 5, so the reported stop is 5.
TEST_F(SampleTest, MediaTimesKeepOnlyA32BitDifference) {
  const struct {
    LONGLONG start;
    LONGLONG stop;
    LONGLONG reportedStop;
  } cases[] = {
      {0, (1LL << 32) + 5, 5},
      {10, 3, 3},  // negative delta
      {1LL << 40, (1LL << 40) + 1000, (1LL << 40) + 1000},
      {0, 0x80000000LL, -0x80000000LL},  // the delta is signed
  };
  for (const auto& c : cases) {
    LONGLONG start = c.start, stop = c.stop;
    ASSERT_EQ(S_OK, sample->SetMediaTime(&start, &stop));
    LONGLONG outStart = 0, outStop = 0;
    EXPECT_EQ(S_OK, sample->GetMediaTime(&outStart, &outStop));
    EXPECT_EQ(c.start, outStart);
    EXPECT_EQ(c.reportedStop, outStop);
  }
}

// A media time that was never set and one cleared by two null pointers give the same error, and
// neither writes the outputs (-3 and -4 stay).
TEST_F(SampleTest, MediaTimesClearedOrNeverSetAreReportedAsMissing) {
  LONGLONG outStart = -3, outStop = -4;
  EXPECT_EQ(VFW_E_MEDIA_TIME_NOT_SET, sample->GetMediaTime(&outStart, &outStop));
  LONGLONG start = 1, stop = 2;
  ASSERT_EQ(S_OK, sample->SetMediaTime(&start, &stop));
  EXPECT_EQ(S_OK, sample->SetMediaTime(nullptr, nullptr));
  EXPECT_EQ(VFW_E_MEDIA_TIME_NOT_SET, sample->GetMediaTime(&outStart, &outStop));
  EXPECT_EQ(-3, outStart);
  EXPECT_EQ(-4, outStop);
}

// Valid times are set first, so every E_POINTER below comes from the null pointer alone and not
// from missing data.
TEST_F(SampleTest, NullOutputPointersAreRefused) {
  REFERENCE_TIME time = 0;
  LONGLONG media = 0;
  ASSERT_EQ(S_OK, sample->SetTime(&time, &time));
  ASSERT_EQ(S_OK, sample->SetMediaTime(&media, &media));
  const struct {
    const char* name;
    std::function<HRESULT()> call;
  } cases[] = {
      {"GetPointer", [&] { return sample->GetPointer(nullptr); }},
      {"GetTime start", [&] { return sample->GetTime(nullptr, &time); }},
      {"GetTime stop", [&] { return sample->GetTime(&time, nullptr); }},
      {"GetMediaType", [&] { return sample->GetMediaType(nullptr); }},
      {"GetMediaTime start", [&] { return sample->GetMediaTime(nullptr, &media); }},
      {"GetMediaTime stop", [&] { return sample->GetMediaTime(&media, nullptr); }},
      {"SetMediaTime stop", [&] { return sample->SetMediaTime(&media, nullptr); }},
      {"GetProperties", [&] { return sample->GetProperties(4, nullptr); }},
      {"SetProperties", [&] { return sample->SetProperties(4, nullptr); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(E_POINTER, c.call());
  }
  // A refused SetMediaTime leaves the media times as they were.
  EXPECT_EQ(S_OK, sample->GetMediaTime(&media, &media));
}

// Each reference count below is a holder of the unknown: `type`, the sample's own copy, or a copy
// handed out.
TEST_F(SampleTest, AttachedTypeIsACopyOwnedByTheSample) {
  RefusingUnknown unknown{0};
  {
    MediaTypeValue type = TypeWithFormat(&unknown);
    ASSERT_EQ(S_OK, sample->SetMediaType(type.Get()));
    EXPECT_EQ(2, unknown.RefCount());  // ours and the sample's copy
  }
  // `type` has gone out of scope, and the unknown is still referenced by the sample's own copy.
  EXPECT_EQ(1, unknown.RefCount());
  EXPECT_NE(0u, ReadProperties(sample.Get()).dwSampleFlags & AM_SAMPLE_TYPECHANGED);

  AM_MEDIA_TYPE* copy = nullptr;
  ASSERT_EQ(S_OK, sample->GetMediaType(&copy));
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(IID_IMediaSample, copy->majortype);
  ASSERT_EQ(3u, copy->cbFormat);
  EXPECT_EQ(0, std::memcmp(copy->pbFormat, "abc", 3));
  // GetMediaType hands out a new copy, not the record the sample keeps.
  EXPECT_NE(ReadProperties(sample.Get()).pMediaType, copy);
  DisposeTaskMediaType(copy);
  // Disposing the handed-out copy leaves only the sample's reference.
  EXPECT_EQ(1, unknown.RefCount());

  EXPECT_EQ(S_OK, sample->SetMediaType(nullptr));
  // Clearing the type frees the sample's copy and its reference.
  EXPECT_EQ(0, unknown.RefCount());
  copy = reinterpret_cast<AM_MEDIA_TYPE*>(&copy);
  EXPECT_EQ(S_FALSE, sample->GetMediaType(&copy));
  EXPECT_EQ(nullptr, copy);
  EXPECT_EQ(nullptr, ReadProperties(sample.Get()).pMediaType);
}

// Counting starts at the fixture's single reference. While any reference is held the buffer is not
// free.
TEST_F(SampleTest, AddRefAndReleaseCountReferencesAndOnlyTheLastRecycles) {
  EXPECT_EQ(2u, sample->AddRef());
  EXPECT_EQ(3u, sample->AddRef());
  EXPECT_EQ(2u, sample->Release());
  EXPECT_EQ(1u, sample->Release());
  EXPECT_EQ(0, FreeCount(allocator.Get()));
  // Detach keeps the fixture from releasing again. This last Release returns 0 and puts the one
  // buffer back.
  EXPECT_EQ(0u, sample.Detach()->Release());
  EXPECT_EQ(1, FreeCount(allocator.Get()));
}

// 0x1DF is the mask of flags SetProperties accepts (see the refused-flag cases below), so the
// type-changed flag is set here along with the others.
TEST_F(SampleTest, RecyclingClearsFlagsTimesAndTypeButKeepsTheLength) {
  RefusingUnknown unknown{0};
  MediaTypeValue type = TypeWithFormat(&unknown);
  AM_SAMPLE2_PROPERTIES block = ReadProperties(sample.Get());
  block.dwTypeSpecificFlags = 0xABCD;
  block.dwSampleFlags = 0x1DF;  // every settable flag, the type among them
  block.lActual = 5;
  block.tStart = 10;
  block.tStop = 20;
  block.dwStreamId = 77;
  block.pMediaType = type.Get();
  ASSERT_EQ(S_OK, sample->SetProperties(kFullBlock, reinterpret_cast<BYTE*>(&block)));
  LONGLONG media = 3;
  ASSERT_EQ(S_OK, sample->SetMediaTime(&media, &media));
  // Two references: `type` and the copy SetProperties attached.
  ASSERT_EQ(2, unknown.RefCount());
  BYTE* before = nullptr;
  sample->GetPointer(&before);

  sample.Reset();  // last reference: recycled
  EXPECT_EQ(1, unknown.RefCount()) << "the attached type was not freed";

  sample = Take();  // the one buffer again
  ASSERT_TRUE(sample);
  BYTE* after = nullptr;
  sample->GetPointer(&after);
  EXPECT_EQ(before, after);
  const AM_SAMPLE2_PROPERTIES now = ReadProperties(sample.Get());
  EXPECT_EQ(0u, now.dwSampleFlags);
  EXPECT_EQ(0u, now.dwTypeSpecificFlags);
  EXPECT_EQ(0u, now.dwStreamId);
  EXPECT_EQ(nullptr, now.pMediaType);
  // The length set before recycling survives, while flags, type-specific flags, stream ID, type
  // and both kinds of time are cleared.
  EXPECT_EQ(5, now.lActual);
  REFERENCE_TIME t0, t1;
  EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, sample->GetTime(&t0, &t1));
  EXPECT_EQ(VFW_E_MEDIA_TIME_NOT_SET, sample->GetMediaTime(&t0, &t1));
}

// For each length, GetProperties writes min(length, kFullBlock) bytes: kFullBlock + 52 writes just
// kFullBlock, and the 0xCD guard bytes past that must stay untouched.
TEST_F(SampleTest, GetPropertiesWritesOnlyTheRequestedPrefixOfTheRecord) {
  REFERENCE_TIME start = 11, stop = 22;
  LONGLONG media = 1;
  ASSERT_EQ(S_OK, sample->SetTime(&start, &stop));
  ASSERT_EQ(S_OK, sample->SetMediaTime(&media, &media));  // never reported
  ASSERT_EQ(S_OK, sample->SetActualDataLength(321));
  BYTE* buffer = nullptr;
  sample->GetPointer(&buffer);

  for (DWORD length : {DWORD{1}, DWORD{4}, SAMPLE2_END(dwSampleFlags), SAMPLE2_END(lActual),
                       SAMPLE2_END(tStop), kFullBlock - 1, kFullBlock, kFullBlock + 52}) {
    SCOPED_TRACE(length);
    std::vector<BYTE> out(kFullBlock + 64, 0xCD);
    ASSERT_EQ(S_OK, sample->GetProperties(length, out.data()));
    const DWORD written = length < kFullBlock ? length : kFullBlock;
    for (size_t i = written; i < out.size(); ++i) ASSERT_EQ(0xCD, out[i]) << "byte " << i;
    AM_SAMPLE2_PROPERTIES full{};
    std::memcpy(&full, out.data(), written);
    // Each field is checked only when the bytes written reach its end, using SAMPLE2_END for this
    // build's layout.
    if (written >= SAMPLE2_END(cbData)) {
      // cbData reports the bytes written, not the length asked for: kFullBlock for the kFullBlock
      // + 52 request.
      EXPECT_EQ(written, full.cbData);
    }
    if (written >= SAMPLE2_END(dwSampleFlags)) {
      // The media time set above adds no flag here; only the two time bits are reported.
      EXPECT_EQ(static_cast<DWORD>(AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID), full.dwSampleFlags);
    }
    if (written >= SAMPLE2_END(lActual)) {
      EXPECT_EQ(321, full.lActual);
    }
    if (written >= SAMPLE2_END(tStop)) {
      EXPECT_EQ(11, full.tStart);
      EXPECT_EQ(22, full.tStop);
    }
    // The buffer pointer and size come last in the record, so only a full block shows them.
    if (written == kFullBlock) {
      EXPECT_EQ(buffer, full.pbBuffer);
      EXPECT_EQ(kSize, full.cbBuffer);
    }
  }
  // A zero length writes nothing, so a null buffer is accepted.
  EXPECT_EQ(S_OK, sample->GetProperties(0, nullptr));
}

// One SetProperties case: the block starts as the sample's own full record, `edit`
// changes it, and `length` bytes of it are passed.
struct SetCase {
  const char* name;
  std::function<void(AM_SAMPLE2_PROPERTIES&)> edit;
  // length is what the caller passes, which may differ from the cbData inside the block.
  DWORD length;
  // sampleHasTime sets TIMEVALID and STOPVALID in the starting record, with times 1000 and 2000.
  bool sampleHasTime;
  HRESULT expected;
  std::function<void(const AM_SAMPLE2_PROPERTIES&)> check;  // on success
};

TEST_F(SampleTest, SetPropertiesChecksEverythingBeforeChangingAnything) {
  // Static so the capture-less lambdas below can use it.
  static MediaTypeValue type;
  type.PutMajorType(IID_IMediaSample2);
  // Each of these lies outside the 0x1DF mask and must be refused without any change.
  const DWORD kBadFlags[] = {kMediaTimesSet, AM_SAMPLE_ENDOFSTREAM, 0x400, 0x80000000u};
  std::vector<SetCase> cases = {
      {"cbData beyond the record", [](auto& b) { b.cbData = kFullBlock + 1; }, kFullBlock, true,
       E_INVALIDARG, nullptr},
      {"time valid, stop absent, no time yet",
       [](auto& b) {
         // cbData ends at tStart, so the block has no stop time. This is refused when the sample
         // has no valid stop yet, and accepted when the sample's old stop of 2000 can stay.
         b.cbData = SAMPLE2_END(tStart);
         b.dwSampleFlags = AM_SAMPLE_TIMEVALID;
       },
       kFullBlock, false, E_INVALIDARG, nullptr},
      {"time valid, stop absent, time already valid",
       [](auto& b) {
         b.cbData = SAMPLE2_END(tStart);
         b.dwSampleFlags = AM_SAMPLE_TIMEVALID;
         b.tStart = 555;
       },
       kFullBlock, true, S_OK,
       [](const auto& now) {
         EXPECT_EQ(555, now.tStart);
         EXPECT_EQ(2000, now.tStop);  // not in the block
       }},
      {"foreign buffer pointer", [](auto& b) { b.pbBuffer += 1; }, kFullBlock, true, E_INVALIDARG,
       nullptr},
      {"null buffer pointer", [](auto& b) { b.pbBuffer = nullptr; }, kFullBlock, true, S_OK,
       nullptr},
      {"other buffer size", [](auto& b) { b.cbBuffer = kSize - 1; }, kFullBlock, true, E_INVALIDARG,
       nullptr},
      {"zero buffer size, positive length",
       [](auto& b) {
         // A zero cbBuffer is accepted only when lActual is zero too.
         b.cbBuffer = 0;
         b.lActual = 1;
       },
       kFullBlock, true, E_INVALIDARG, nullptr},
      {"zero buffer size, zero length",
       [](auto& b) {
         b.cbBuffer = 0;
         b.lActual = 0;
       },
       kFullBlock, true, S_OK, [](const auto& now) { EXPECT_EQ(0, now.lActual); }},
      {"length beyond the stated buffer", [](auto& b) { b.lActual = kSize + 1; }, kFullBlock, true,
       E_INVALIDARG, nullptr},
      {"length beyond the buffer, size absent",
       [](auto& b) {
         // With cbBuffer outside the block, lActual is still checked against the real buffer:
         // kSize + 1 fails and kSize passes.
         b.cbData = SAMPLE2_END(lActual);
         b.lActual = kSize + 1;
       },
       kFullBlock, true, E_INVALIDARG, nullptr},
      {"length equal to the buffer, size absent",
       [](auto& b) {
         b.cbData = SAMPLE2_END(lActual);
         b.lActual = kSize;
       },
       kFullBlock, true, S_OK, [](const auto& now) { EXPECT_EQ(kSize, now.lActual); }},
      {"type changed without a type",
       [](auto& b) {
         // The type-changed flag with a null pMediaType gives E_POINTER and not E_INVALIDARG.
         b.dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
         b.pMediaType = nullptr;
       },
       kFullBlock, true, E_POINTER, nullptr},
      {"type changed with a type",
       [](auto& b) {
         b.dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
         b.pMediaType = type.Get();
       },
       kFullBlock, true, S_OK,
       [](const auto& now) {
         ASSERT_NE(nullptr, now.pMediaType);
         // The sample keeps a copy of the given type, not the pointer it was passed.
         EXPECT_NE(type.Get(), now.pMediaType);
         EXPECT_EQ(IID_IMediaSample2, now.pMediaType->majortype);
         EXPECT_NE(0u, now.dwSampleFlags & AM_SAMPLE_TYPECHANGED);
       }},
      {"type flag without a type in the block",
       [](auto& b) {
         // cbData ends at dwStreamId, so pMediaType is outside the block and the type-changed flag
         // is dropped rather than refused.
         b.cbData = SAMPLE2_END(dwStreamId);
         b.dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
       },
       kFullBlock, true, S_OK,
       [](const auto& now) { EXPECT_EQ(0u, now.dwSampleFlags & AM_SAMPLE_TYPECHANGED); }},
      {"caller length below cbData",
       [](auto& b) {
         // The caller's length of SAMPLE2_END(lActual) is below cbData, and the smaller one bounds
         // what is read: lActual 7 lands, tStart stays 1000.
         b.lActual = 7;
         b.tStart = 1;
       },
       SAMPLE2_END(lActual), true, S_OK,
       [](const auto& now) {
         EXPECT_EQ(7, now.lActual);
         EXPECT_EQ(1000, now.tStart);
       }},
      {"cbData below caller length",
       [](auto& b) {
         // Here cbData is the smaller one: only the flags are read, so lActual stays kSize and the
         // flags become PREROLL alone.
         b.cbData = SAMPLE2_END(dwSampleFlags);
         b.dwSampleFlags = AM_SAMPLE_PREROLL;
         b.lActual = 7;
       },
       kFullBlock, true, S_OK,
       [](const auto& now) {
         EXPECT_EQ(static_cast<DWORD>(AM_SAMPLE_PREROLL), now.dwSampleFlags);
         EXPECT_EQ(kSize, now.lActual);
       }},
      {"only type-specific flags",
       [](auto& b) {
         // dwSampleFlags lies past cbData, so the 0 there is not read and the time flags stay.
         b.cbData = SAMPLE2_END(dwTypeSpecificFlags);
         b.dwTypeSpecificFlags = 0x55;
         b.dwSampleFlags = 0;
       },
       kFullBlock, true, S_OK,
       [](const auto& now) {
         EXPECT_EQ(0x55u, now.dwTypeSpecificFlags);
         EXPECT_NE(0u, now.dwSampleFlags & AM_SAMPLE_TIMEVALID);
       }},
      {"caller length 3 changes nothing", [](auto& b) { b.cbData = 0xFFFFFFFF; }, 3, true, S_OK,
       [](const auto& now) { EXPECT_EQ(0x77u, now.dwTypeSpecificFlags); }},
      {"full block",
       [](auto& b) {
         b.dwTypeSpecificFlags = 9;
         b.dwSampleFlags = AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_TIMEDISCONTINUITY |
                           AM_SAMPLE_FLUSH_ON_PAUSE | AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID;
         b.lActual = 12;
         b.tStart = 30;
         b.tStop = 40;
         b.dwStreamId = 4;
       },
       kFullBlock, false, S_OK,
       [](const auto& now) {
         EXPECT_EQ(9u, now.dwTypeSpecificFlags);
         // 0x1D1 is the OR of the five flags the block sets.
         EXPECT_EQ(0x1D1u, now.dwSampleFlags);
         EXPECT_EQ(12, now.lActual);
         EXPECT_EQ(30, now.tStart);
         EXPECT_EQ(40, now.tStop);
         EXPECT_EQ(4u, now.dwStreamId);
       }},
  };
  for (DWORD bad : kBadFlags) {
    cases.push_back({"flag outside 0x1DF", [bad](auto& b) { b.dwSampleFlags = bad; }, kFullBlock,
                     true, E_INVALIDARG, nullptr});
  }

  for (const SetCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Start from a known sample: a stream ID, type-specific flags, maybe times.
    AM_SAMPLE2_PROPERTIES start = ReadProperties(sample.Get());
    start.dwTypeSpecificFlags = 0x77;
    // Every case restarts from this known record, so earlier cases cannot affect later ones.
    start.dwSampleFlags = c.sampleHasTime ? AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID : 0;
    start.tStart = 1000;
    start.tStop = 2000;
    start.lActual = kSize;
    start.dwStreamId = 3;
    ASSERT_EQ(S_OK, sample->SetProperties(kFullBlock, reinterpret_cast<BYTE*>(&start)));
    const AM_SAMPLE2_PROPERTIES before = ReadProperties(sample.Get());

    AM_SAMPLE2_PROPERTIES block = before;
    c.edit(block);
    EXPECT_EQ(c.expected, sample->SetProperties(c.length, reinterpret_cast<BYTE*>(&block)));
    const AM_SAMPLE2_PROPERTIES now = ReadProperties(sample.Get());
    if (c.expected != S_OK) {
      // A refused block must leave the record byte for byte as it was.
      EXPECT_EQ(0, std::memcmp(&before, &now, sizeof(now))) << "a refused block changed the sample";
    } else if (c.check) {
      c.check(now);
    }
    // Drops any type a case attached, so the next starting record carries none.
    sample->SetMediaType(nullptr);
  }
}

TEST_F(SampleTest, SetPropertiesKeepsAnAttachedTypeAndTheMediaTimes) {
  RefusingUnknown unknown{0};
  MediaTypeValue type = TypeWithFormat(&unknown);
  ASSERT_EQ(S_OK, sample->SetMediaType(type.Get()));
  LONGLONG media = 8;
  ASSERT_EQ(S_OK, sample->SetMediaTime(&media, &media));

  AM_SAMPLE2_PROPERTIES block = ReadProperties(sample.Get());
  // dwSampleFlags of 0 in a full block while a type is attached.
  block.dwSampleFlags = 0;  // tries to clear the type flag
  ASSERT_EQ(S_OK, sample->SetProperties(kFullBlock, reinterpret_cast<BYTE*>(&block)));

  EXPECT_NE(0u, ReadProperties(sample.Get()).dwSampleFlags & AM_SAMPLE_TYPECHANGED);
  // Still `type` plus the sample's copy. Media times are not in the block, so they survive too.
  EXPECT_EQ(2, unknown.RefCount());
  LONGLONG outStart = 0, outStop = 0;
  EXPECT_EQ(S_OK, sample->GetMediaTime(&outStart, &outStop));
  EXPECT_EQ(8, outStart);

  // A new type in the block replaces the attached one.
  MediaTypeValue other;
  other.PutMajorType(IID_IMediaSample2);
  block.dwSampleFlags = AM_SAMPLE_TYPECHANGED;
  block.pMediaType = other.Get();
  ASSERT_EQ(S_OK, sample->SetProperties(kFullBlock, reinterpret_cast<BYTE*>(&block)));
  // The old copy was freed, leaving only `type`'s reference on the unknown.
  EXPECT_EQ(1, unknown.RefCount());
  EXPECT_EQ(IID_IMediaSample2, ReadProperties(sample.Get()).pMediaType->majortype);
}

// A type that announces a format block it does not carry is refused with E_POINTER by both
// ways of attaching a type, and the sample keeps the type it had (nothing is read from
// the missing block).
TEST_F(SampleTest, TypeLackingItsFormatBlockIsRefusedAndTheAttachedOneKept) {
  RefusingUnknown unknown{0};
  MediaTypeValue attached = TypeWithFormat(&unknown);
  MediaTypeValue lacking;
  lacking.PutMajorType(IID_IMediaSample2);
  lacking->cbFormat = 3;  // and pbFormat null
  struct Attempt {
    const char* name;
    std::function<HRESULT()> attach;
  };
  const Attempt attempts[] = {
      {"SetMediaType", [&] { return sample->SetMediaType(lacking.Get()); }},
      {"SetProperties",
       [&] {
         AM_SAMPLE2_PROPERTIES block = ReadProperties(sample.Get());
         block.dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
         block.pMediaType = lacking.Get();
         return sample->SetProperties(kFullBlock, reinterpret_cast<BYTE*>(&block));
       }},
  };
  for (const Attempt& attempt : attempts) {
    SCOPED_TRACE(attempt.name);
    // The known type is attached again before each attempt, so the check after the refusal shows
    // it was kept.
    ASSERT_EQ(S_OK, sample->SetMediaType(attached.Get()));
    EXPECT_EQ(E_POINTER, attempt.attach());
    AM_MEDIA_TYPE* copy = nullptr;
    ASSERT_EQ(S_OK, sample->GetMediaType(&copy));
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(IID_IMediaSample, copy->majortype) << "the attached type stays";
    EXPECT_EQ(3u, copy->cbFormat);
    DisposeTaskMediaType(copy);
    // After the handed-out copy is disposed: `attached` plus the sample's own copy.
    EXPECT_EQ(2, unknown.RefCount());
  }
  EXPECT_EQ(S_OK, sample->SetMediaType(nullptr));
  // Puts `lacking` back to announcing no format block.
  lacking->cbFormat = 0;
}

// GetProperties hands out the attached record itself; the same block given back, once or
// twice, keeps that record attached (a sanitizer sees any copy from freed memory).
TEST_F(SampleTest, PropertiesRoundTripKeepsTheAttachedRecord) {
  RefusingUnknown unknown{0};
  {
    MediaTypeValue type = TypeWithFormat(&unknown);
    ASSERT_EQ(S_OK, sample->SetMediaType(type.Get()));
  }
  AM_SAMPLE2_PROPERTIES block = ReadProperties(sample.Get());
  // The sample's own attached record, as GetProperties hands it out.
  AM_MEDIA_TYPE* const attached = block.pMediaType;
  ASSERT_NE(nullptr, attached);
  // A second round shows the record is still attached and readable after being given back once
  // already.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(S_OK, sample->SetProperties(kFullBlock, reinterpret_cast<BYTE*>(&block)));
    const AM_SAMPLE2_PROPERTIES now = ReadProperties(sample.Get());
    EXPECT_EQ(attached, now.pMediaType);
    EXPECT_NE(0u, now.dwSampleFlags & AM_SAMPLE_TYPECHANGED);
    // Only the sample's record holds the unknown: no copy was added and none was leaked.
    EXPECT_EQ(1, unknown.RefCount());
  }
  AM_MEDIA_TYPE* copy = nullptr;
  ASSERT_EQ(S_OK, sample->GetMediaType(&copy));
  ASSERT_EQ(3u, copy->cbFormat);
  EXPECT_EQ(0, std::memcmp(copy->pbFormat, "abc", 3));
  DisposeTaskMediaType(copy);
  EXPECT_EQ(S_OK, sample->SetMediaType(nullptr));
  EXPECT_EQ(0, unknown.RefCount());
}

}  // namespace

}  // namespace streampull
