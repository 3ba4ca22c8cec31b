// ComStreamSource: positioning, size, reads and the stream reference.
#include "reading/com_stream_source.h"

#include <gtest/gtest.h>
#include <shlwapi.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "support/scripted_stream.h"

namespace streampull {

namespace {

const size_t kSize = 1000;

class ComStreamSourceTest : public ::testing::Test {
 protected:
  void SetUp() override { source.SetStream(&stream); }
  ScriptedStream stream{kSize};
  ComStreamSource source;
};

TEST_F(ComStreamSourceTest, SetPointerAcceptsPositionsUpToTheSize) {
  const struct {
    LONGLONG position;
    HRESULT result;
    bool seeks;
  } cases[] = {
      {-1, S_FALSE, false},        {INT64_MIN, S_FALSE, false}, {0, S_OK, true},
      {500, S_OK, true},           {kSize, S_OK, true},         {kSize + 1, S_FALSE, false},
      {INT64_MAX, S_FALSE, false},
  };
  for (const auto& c : cases) {
    const LONG seeks = stream.SeekCalls();
    const LONG stats = stream.StatCalls();
    EXPECT_EQ(source.SetPointer(c.position), c.result) << c.position;
    EXPECT_EQ(stream.SeekCalls() - seeks, c.seeks ? 1 : 0) << c.position;
    if (c.seeks) {
      EXPECT_EQ(stream.CurrentPosition(), static_cast<ULONGLONG>(c.position));
    }
    if (c.position < 0) {
      EXPECT_EQ(stream.StatCalls(), stats) << "stream not called";
    }
  }
  EXPECT_EQ(stream.NamesHandedOut(), 0) << "Stat is asked for no name";
}

// A stream that cannot tell its size or cannot move refuses the positioning with its own
// status: nothing may then be read from wherever its pointer happens to be.
TEST_F(ComStreamSourceTest, FailingStatOrSeekFailsThePositioning) {
  const struct {
    const char* name;
    HRESULT statResult;
    HRESULT seekResult;
    bool forwardOnly;
    LONGLONG position;
    HRESULT result;
  } cases[] = {
      {"stat fails", STG_E_ACCESSDENIED, S_OK, false, 500, STG_E_ACCESSDENIED},
      {"stat fails, position 0", STG_E_ACCESSDENIED, S_OK, false, 0, STG_E_ACCESSDENIED},
      {"seek fails", S_OK, STG_E_INVALIDFUNCTION, false, 500, STG_E_INVALIDFUNCTION},
      {"forward-only, elsewhere", S_OK, S_OK, true, 500, STG_E_INVALIDFUNCTION},
      {"forward-only, where it is", S_OK, S_OK, true, 100, S_OK},
      {"negative position, stat failing", STG_E_ACCESSDENIED, S_OK, false, -1, S_FALSE},
  };
  for (const auto& c : cases) {
    ScriptedStream stream(kSize);
    ComStreamSource source;
    source.SetStream(&stream);
    ASSERT_EQ(source.SetPointer(100), S_OK);
    stream.SetStatResult(c.statResult);
    stream.SetSeekResult(c.seekResult);
    stream.SetForwardOnly(c.forwardOnly);
    EXPECT_EQ(source.SetPointer(c.position), c.result) << c.name;
    if (c.result != S_OK) {
      EXPECT_EQ(stream.CurrentPosition(), 100u) << c.name << ": the pointer did not move";
    }
  }
}

// When the stream cannot tell its size, the size query fails with the stream's status
// and writes nothing: a size of 0 would read as an empty stream.
TEST_F(ComStreamSourceTest, FailingStatFailsTheSize) {
  stream.SetStatResult(STG_E_ACCESSDENIED);
  LONGLONG total = -1, available = -1;
  EXPECT_EQ(source.Size(&total, &available), STG_E_ACCESSDENIED);
  EXPECT_EQ(total, -1);
  EXPECT_EQ(available, -1);
}

TEST_F(ComStreamSourceTest, SizeReportsTheStreamSize) {
  LONGLONG total = -1, available = -1;
  EXPECT_EQ(source.Size(&total, &available), S_OK);
  EXPECT_EQ(total, static_cast<LONGLONG>(kSize));
  EXPECT_EQ(available, static_cast<LONGLONG>(kSize));
  total = -1;
  EXPECT_EQ(source.Size(&total, nullptr), S_OK);
  EXPECT_EQ(total, static_cast<LONGLONG>(kSize));
  EXPECT_GT(stream.StatCalls(), 0);
  EXPECT_EQ(stream.NamesHandedOut(), 0) << "Stat is asked for no name";
  EXPECT_EQ(source.Alignment(), 1);
}

TEST_F(ComStreamSourceTest, ReadPassesTheStreamResultThrough) {
  const struct {
    const char* name;
    HRESULT streamResult;
    ULONG limit;
    LONGLONG position;
    LONG length;
    HRESULT result;
    LONG count;
  } cases[] = {
      {"whole", S_OK, 0, 10, 100, S_OK, 100},
      {"short at the end", S_OK, 0, kSize - 30, 100, S_FALSE, 30},
      {"limited", S_OK, 7, 10, 100, S_FALSE, 7},
      {"discontinuity code", 0x00040000, 0, 10, 100, 0x00040000, 100},
      {"failure", STG_E_READFAULT, 0, 10, 100, STG_E_READFAULT, 0},
      {"negative length", S_OK, 0, 10, -1, E_INVALIDARG, 0},
  };
  for (const auto& c : cases) {
    for (ReadAlignment alignment :
         {ReadAlignment::kAligned, ReadAlignment::kAny}) {  // no difference
      stream.SetReadResult(c.streamResult);
      stream.SetMaxBytesPerRead(c.limit);
      ASSERT_EQ(source.SetPointer(c.position), S_OK);
      const LONG readsBefore = stream.ReadCalls();
      std::vector<BYTE> buffer(200, 0);
      LONG count = -1;
      EXPECT_EQ(source.Read(buffer.data(), c.length, alignment, &count), c.result) << c.name;
      EXPECT_EQ(count, c.count) << c.name;
      for (LONG i = 0; i < count; ++i) {
        ASSERT_EQ(buffer[i], ScriptedStream::PatternByte(c.position + i)) << c.name << " " << i;
      }
      if (c.length < 0) {
        EXPECT_EQ(stream.ReadCalls(), readsBefore) << "stream not called";
      }
    }
  }
}

// A stream that breaks IStream's contract in the ways a test picks: a Read that reports
// more bytes than were asked for, or a Seek that reports success but lands elsewhere (a
// Stat that hands out a name against the flag: com_stream_source_standin_test.cpp).
class ContractBreakingStream : public ScriptedStream {
 public:
  ContractBreakingStream() : ScriptedStream(kSize) {}
  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG count, ULONG* read) override {
    const HRESULT result = ScriptedStream::Read(buffer, count, read);
    if (read != nullptr) *read += extraCount;
    return result;
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin,
                                 ULARGE_INTEGER* newPosition) override {
    move.QuadPart += seekDrift;
    return ScriptedStream::Seek(move, origin, reportsLanding ? newPosition : nullptr);
  }
  ULONG extraCount = 0;
  LONGLONG seekDrift = 0;
  bool reportsLanding = true;  // false: the optional landing is left unwritten
};

class ContractBreakingTest : public ::testing::Test {
 protected:
  void SetUp() override { source.SetStream(&stream); }
  ContractBreakingStream stream;
  ComStreamSource source;
};

// The count a stream reports is cut to the length asked for: the engine hands it on as
// the sample's data length, and no more than that was ever written to the buffer.
TEST_F(ContractBreakingTest, CountAboveTheLengthAskedForIsCut) {
  stream.extraCount = 50;
  ASSERT_EQ(source.SetPointer(10), S_OK);
  std::vector<BYTE> buffer(200, 0);
  LONG count = -1;
  EXPECT_EQ(source.Read(buffer.data(), 100, ReadAlignment::kAligned, &count), S_OK);
  EXPECT_EQ(count, 100);
}

// A Seek that answers success from the wrong place would have the read return that
// place's bytes as the ones asked for: the positioning fails instead.
// A Seek that leaves its optional landing unwritten reports nothing, and is taken at its
// word: the read follows.
TEST_F(ContractBreakingTest, SeekLandingElsewhereFailsThePositioning) {
  const struct {
    const char* name;
    LONGLONG drift;
    bool reportsLanding;
    HRESULT positioning;
  } cases[] = {
      {"lands there", 0, true, S_OK},
      {"reports a landing after it", 1, true, STG_E_READFAULT},
      {"reports a landing before it", -10, true, STG_E_READFAULT},
      {"reports no landing", 0, false, S_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stream.seekDrift = c.drift;
    stream.reportsLanding = c.reportsLanding;
    EXPECT_EQ(source.SetPointer(100), c.positioning);
    // The same through the one-step read the engine makes.
    BYTE buffer[16] = {};
    LONG count = -1;
    LONGLONG sizeSeen = 0;
    EXPECT_EQ(source.ReadAt(100, buffer, 16, ReadAlignment::kAny, &count, &sizeSeen),
              c.positioning);
    if (c.positioning == S_OK) {
      EXPECT_EQ(count, 16);
      EXPECT_EQ(sizeSeen, static_cast<LONGLONG>(kSize));
      EXPECT_EQ(buffer[0], ScriptedStream::PatternByte(100));
    } else {
      EXPECT_EQ(count, 0);
      EXPECT_EQ(sizeSeen, ByteSource::kNotPositioned);
    }
  }
}

// A size past the signed 64-bit range cannot be a position or a length: refused with a
// status of its own instead of coming back negative.
TEST_F(ComStreamSourceTest, SizeBeyondTheSignedRangeIsRefused) {
  for (ULONGLONG size : {0x8000000000000000ULL, 0xFFFFFFFFFFFFFFFFULL}) {
    stream.SetReportedSize(size);
    LONGLONG total = 123;
    EXPECT_EQ(source.Size(&total, nullptr), ComStreamSource::kSizeTooLarge);
    EXPECT_EQ(total, 123) << "nothing written";
    EXPECT_EQ(source.SetPointer(0), ComStreamSource::kSizeTooLarge);
  }
  stream.SetReportedSize(0x7FFFFFFFFFFFFFFFULL);
  LONGLONG total = 0;
  EXPECT_EQ(source.Size(&total, nullptr), S_OK);
  EXPECT_EQ(total, INT64_MAX);
}

TEST(ComStreamSource, WithoutAStreamNothingCanBeRead) {
  ComStreamSource source;
  EXPECT_EQ(source.SetPointer(0), E_UNEXPECTED);
  EXPECT_EQ(source.SetPointer(-1), S_FALSE);
  BYTE buffer[4];
  LONG count = -1;
  EXPECT_EQ(source.Read(buffer, 4, ReadAlignment::kAligned, &count), E_UNEXPECTED);
  EXPECT_EQ(count, 0);
  LONGLONG total = -1, available = -1;
  EXPECT_EQ(source.Size(&total, &available), S_OK);
  EXPECT_EQ(total, 0);
  EXPECT_EQ(available, 0);
}

TEST(ComStreamSource, HoldsOneReferenceOnTheCurrentStream) {
  ScriptedStream first(10), second(10);
  {
    ComStreamSource source;
    source.SetStream(&first);
    EXPECT_EQ(first.RefCount(), 2);
    source.SetStream(&second);
    EXPECT_EQ(first.RefCount(), 1);
    EXPECT_EQ(second.RefCount(), 2);
    source.SetStream(&second);  // the same stream again keeps one reference
    EXPECT_EQ(second.RefCount(), 2);
    LONGLONG total = 0;
    source.Size(&total, nullptr);
    EXPECT_EQ(second.RefCount(), 2);
  }
  EXPECT_EQ(second.RefCount(), 1) << "the destructor releases the last stream";
  EXPECT_EQ(first.AddRefCalls(), first.ReleaseCalls());
}

// A stream that notes when its count reaches zero: for a real stream that is its
// destruction, and any later use of it a use after free.
class ZeroNotingStream : public ScriptedStream {
 public:
  ZeroNotingStream() : ScriptedStream(10) {}
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG count = ScriptedStream::Release();
    if (count == 0) reachedZero = true;
    return count;
  }
  bool reachedZero = false;
};

TEST(ComStreamSource, SettingTheSameStreamAgainKeepsItAliveWhenItsOnlyReferenceIsTheSources) {
  ZeroNotingStream stream;
  ComStreamSource source;
  source.SetStream(&stream);
  stream.Release();  // the source's reference is now the only one
  source.SetStream(&stream);
  EXPECT_FALSE(stream.reachedZero) << "the old reference went before the new one was taken";
  EXPECT_EQ(stream.RefCount(), 1);
  stream.AddRef();  // the test's own again, so the source's release leaves the stream alive
}

// Replacing the stream while other threads read and ask for the size: each read completes
// on a stream that is still alive (memory streams free themselves at their last release,
// so a read on a released stream would be a use after free).
TEST(ComStreamSource, ReplacingTheStreamWhileReading) {
  std::vector<BYTE> bytesA(4096, 0xA1), bytesB(8192, 0xB2);
  ComStreamSource source;
  IStream* initial = SHCreateMemStream(bytesA.data(), static_cast<UINT>(bytesA.size()));
  ASSERT_NE(initial, nullptr);
  source.SetStream(initial);
  initial->Release();

  std::atomic<bool> stop{false};
  std::atomic<int> badReads{0};
  auto reader = [&] {
    BYTE buffer[256];
    while (!stop.load()) {
      source.Lock();
      if (source.SetPointer(1024) == S_OK) {
        LONG count = 0;
        if (SUCCEEDED(source.Read(buffer, sizeof buffer, ReadAlignment::kAligned, &count))) {
          for (LONG i = 1; i < count; ++i) {
            if (buffer[i] != buffer[0]) ++badReads;  // bytes from one stream only
          }
        }
      }
      source.Unlock();
      LONGLONG size = 0;
      if (FAILED(source.Size(&size, nullptr)) || (size != 4096 && size != 8192)) ++badReads;
    }
  };
  std::thread readers[2] = {std::thread(reader), std::thread(reader)};
  for (int i = 0; i < 300; ++i) {
    std::vector<BYTE>& bytes = i % 2 ? bytesA : bytesB;
    IStream* next = SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size()));
    ASSERT_NE(next, nullptr);
    source.SetStream(next);
    next->Release();
  }
  stop = true;
  for (auto& thread : readers) thread.join();
  EXPECT_EQ(badReads.load(), 0);
}

}  // namespace

}  // namespace streampull
