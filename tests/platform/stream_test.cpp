// Memory and file streams: read, write, seek, stat, clone, copy and reference counting.
#include <gtest/gtest.h>
#include <objbase.h>
#include <shlwapi.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "test_thread.h"

namespace {

// Every stream in this file starts from these ten bytes, or from the first four of them.
const BYTE kTen[] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};

LARGE_INTEGER Move(LONGLONG value) {
  LARGE_INTEGER move;
  move.QuadPart = value;
  return move;
}

ULARGE_INTEGER Size(ULONGLONG value) {
  ULARGE_INTEGER size;
  size.QuadPart = value;
  return size;
}

// A move of 0 from the current position reads the pointer without changing it.
ULONGLONG Position(IStream* stream) {
  ULARGE_INTEGER position;
  stream->Seek(Move(0), STREAM_SEEK_CUR, &position);
  return position.QuadPart;
}

// Rewinds first, so the whole stream is read and the pointer ends at its end. Chunks are 7 bytes,
// so ten bytes take reads of 7, then 3, then 0, which ends the loop.
std::string ReadAll(IStream* stream) {
  stream->Seek(Move(0), STREAM_SEEK_SET, nullptr);
  std::string text;
  char chunk[7];
  ULONG got = 0;
  while (SUCCEEDED(stream->Read(chunk, sizeof chunk, &got)) && got > 0) text.append(chunk, got);
  return text;
}

// The same path in two forms: narrow for the C file calls, and UTF-16 for the stream calls.
struct UtfPath {
  std::string narrow;
  std::u16string wide;
};

// A scratch folder removed with its files at the end of each test.
class ScratchFolder {
 public:
  ScratchFolder() {
    char pattern[] = "/tmp/platform-streams-XXXXXX";
    // mkdtemp replaces the XXXXXX in the pattern in place and returns the pattern, which is then
    // copied into path_.
    path_ = mkdtemp(pattern);
  }
  ~ScratchFolder() {
    // Only files named through File are removed, because rmdir succeeds only on an empty folder.
    for (const std::string& file : files_) unlink(file.c_str());
    rmdir(path_.c_str());
  }
  UtfPath File(const std::string& name) {
    UtfPath path{path_ + "/" + name, {}};
    // The path is widened byte by byte, which gives correct UTF-16 for ASCII paths such as
    // mkdtemp's and the names used here.
    for (char c : path.narrow) path.wide += static_cast<char16_t>(c);
    // A name is recorded even if no file is created under it; unlinking a missing file simply
    // fails.
    files_.push_back(path.narrow);
    return path;
  }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

void WriteFile(const std::string& path, const void* data, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(data, 1, size, file);
  std::fclose(file);
}

// Both kinds of stream, over the ten bytes "0123456789", run the same read/seek table.
class StreamKind : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (std::string(GetParam()) == "Memory") {
      // The memory kind starts over the ten bytes directly; the file kind writes them to a file
      // and opens it read-only.
      stream_ = SHCreateMemStream(kTen, sizeof kTen);
    } else {
      UtfPath path = folder_.File("ten.bin");
      WriteFile(path.narrow, kTen, sizeof kTen);
      ASSERT_EQ(SHCreateStreamOnFileEx(reinterpret_cast<LPCWSTR>(path.wide.c_str()), STGM_READ,
                                       FILE_ATTRIBUTE_NORMAL, FALSE, nullptr, &stream_),
                S_OK);
    }
    ASSERT_NE(stream_, nullptr);
  }
  void TearDown() override {
    if (stream_) {
      // A result of 0 shows that the test left no extra reference on the stream.
      EXPECT_EQ(stream_->Release(), 0u);
    }
  }
  // TearDown releases the stream before the fixture is destroyed, so the file is closed before the
  // folder removes it.
  ScratchFolder folder_;
  IStream* stream_ = nullptr;
};

TEST_P(StreamKind, SeeksAndReadsAsTheTableSays) {
  struct Row {
    DWORD origin;
    LONGLONG move;
    HRESULT seekResult;
    // Used only for rows whose seek succeeds.
    ULONGLONG position;  // after the seek
    ULONG ask;
    const char* bytes;  // what the read returns
  } rows[] = {
      {STREAM_SEEK_SET, 0, S_OK, 0, 4, "0123"},
      {STREAM_SEEK_CUR, 2, S_OK, 6, 3, "678"},
      {STREAM_SEEK_END, -3, S_OK, 7, 10, "789"},                 // short read at the end: S_OK
      {STREAM_SEEK_CUR, 0, S_OK, 10, 5, ""},                     // at the end: S_OK, 0 bytes
      {STREAM_SEEK_SET, 25, S_OK, 25, 5, ""},                    // past the end
      {STREAM_SEEK_CUR, -30, STG_E_INVALIDFUNCTION, 30, 0, ""},  // refused; pointer stays
      {STREAM_SEEK_SET, -1, STG_E_INVALIDFUNCTION, 30, 0, ""},
      {STREAM_SEEK_END, -11, STG_E_INVALIDFUNCTION, 30, 0, ""},
      {7, 0, STG_E_INVALIDFUNCTION, 30, 0, ""},  // no such origin
      {STREAM_SEEK_END, -10, S_OK, 0, 1, "0"},
  };
  for (const Row& row : rows) {
    ULARGE_INTEGER position;
    // 12345 is preset so that a successful seek that did not write the new position would show.
    position.QuadPart = 12345;
    EXPECT_EQ(stream_->Seek(Move(row.move), row.origin, &position), row.seekResult);
    if (row.seekResult == S_OK) {
      EXPECT_EQ(position.QuadPart, row.position);
    }
    // Refused seeks leave the pointer at 25, because the read past the end in row five did not
    // move it.
    EXPECT_EQ(Position(stream_), row.seekResult == S_OK ? row.position : 25u);
    if (row.seekResult != S_OK) continue;
    char buffer[16] = {};
    // 99 is preset so that a read that leaves the count unwritten fails the comparison.
    ULONG got = 99;
    EXPECT_EQ(stream_->Read(buffer, row.ask, &got), S_OK);
    EXPECT_EQ(std::string(buffer, got), row.bytes);
  }
}

TEST_P(StreamKind, StatReportsSizeTypeAndName) {
  STATSTG stat;
  ASSERT_EQ(stream_->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, 10u);
  EXPECT_EQ(stat.type, static_cast<DWORD>(STGTY_STREAM));
  EXPECT_EQ(stat.pwcsName, nullptr);
  ASSERT_EQ(stream_->Stat(&stat, STATFLAG_DEFAULT), S_OK);
  if (std::string(GetParam()) == "File") {
    ASSERT_NE(stat.pwcsName, nullptr);
    std::u16string name(reinterpret_cast<const char16_t*>(stat.pwcsName));
    // The last eight characters are checked because the full name holds the random scratch folder.
    EXPECT_EQ(name.substr(name.size() - 8), u"/ten.bin");
    EXPECT_NE(stat.mtime.dwHighDateTime, 0u);
  } else {
    EXPECT_EQ(stat.pwcsName, nullptr);  // a memory stream has no name
  }
  // This frees the name only when Stat allocated one; for memory streams it is null.
  CoTaskMemFree(stat.pwcsName);
  EXPECT_EQ(stream_->Stat(nullptr, STATFLAG_NONAME), STG_E_INVALIDPOINTER);
}

TEST_P(StreamKind, CloneHasItsOwnPointerOverTheSameData) {
  stream_->Seek(Move(3), STREAM_SEEK_SET, nullptr);
  IStream* clone = nullptr;
  ASSERT_EQ(stream_->Clone(&clone), S_OK);
  // The clone starts at the original's position, 3, and the read of four bytes moves only the
  // clone's pointer.
  EXPECT_EQ(Position(clone), 3u);
  char buffer[4] = {};
  ULONG got = 0;
  clone->Read(buffer, 4, &got);
  EXPECT_EQ(std::string(buffer, got), "3456");
  EXPECT_EQ(Position(stream_), 3u);  // the original did not move
  // The clone outlives the original and keeps the data.
  EXPECT_EQ(stream_->Release(), 0u);
  // Cleared so that TearDown does not release the stream a second time.
  stream_ = nullptr;
  EXPECT_EQ(ReadAll(clone), "0123456789");
  EXPECT_EQ(clone->Release(), 0u);
}

TEST_P(StreamKind, AnswersItsInterfacesAndRefusesLocks) {
  IUnknown* unknown = nullptr;
  EXPECT_EQ(stream_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  ISequentialStream* sequential = nullptr;
  EXPECT_EQ(stream_->QueryInterface(IID_ISequentialStream, reinterpret_cast<void**>(&sequential)),
            S_OK);
  // Preset to a non-null value so that the refusal is seen to write null.
  void* other = &other;
  EXPECT_EQ(stream_->QueryInterface(IID_IClassFactory, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  // Each successful query added a reference, so the count falls from 3 to 2 and then to the
  // fixture's single reference.
  EXPECT_EQ(unknown->Release(), 2u);
  EXPECT_EQ(sequential->Release(), 1u);
  EXPECT_EQ(stream_->LockRegion(Size(0), Size(1), 0), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(stream_->Commit(0), S_OK);
  EXPECT_EQ(stream_->Revert(), S_OK);
}

TEST_P(StreamKind, CopyToMovesBothPointers) {
  IStream* target = SHCreateMemStream(nullptr, 0);
  stream_->Seek(Move(2), STREAM_SEEK_SET, nullptr);
  ULARGE_INTEGER read, written;
  // Copying 5 bytes from position 2 moves "23456" and advances both pointers by 5.
  EXPECT_EQ(stream_->CopyTo(target, Size(5), &read, &written), S_OK);
  EXPECT_EQ(read.QuadPart, 5u);
  EXPECT_EQ(written.QuadPart, 5u);
  EXPECT_EQ(Position(stream_), 7u);
  EXPECT_EQ(Position(target), 5u);
  // Only 10 - 7 = 3 bytes are left, so asking for 100 copies "789".
  EXPECT_EQ(stream_->CopyTo(target, Size(100), &read, &written), S_OK);  // stops at the end
  EXPECT_EQ(read.QuadPart, 3u);
  EXPECT_EQ(ReadAll(target), "23456789");
  target->Release();
}

// References taken and dropped on several threads at once leave the count exact.
TEST_P(StreamKind, ReferenceCountingIsThreadSafe) {
  {
    std::vector<std::unique_ptr<TestThread>> threads;
    for (int t = 0; t < 4; ++t) {
      // Four threads each make 10000 AddRef/Release pairs on the fixture's single reference.
      threads.emplace_back(new TestThread([this] {
        for (int i = 0; i < 10000; ++i) {
          stream_->AddRef();
          stream_->Release();
        }
      }));
    }
  }
  // After the threads' block, AddRef returning 2 shows the count is back to exactly one.
  EXPECT_EQ(stream_->AddRef(), 2u);
  EXPECT_EQ(stream_->Release(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Streams, StreamKind, ::testing::Values("Memory", "File"),
                         [](const auto& info) { return std::string(info.param); });

TEST(MemoryStream, WritesGrowTheDataAndClonesSeeIt) {
  // Only the first four bytes, "0123", become the stream's data.
  IStream* stream = SHCreateMemStream(kTen, 4);
  IStream* clone = nullptr;
  ASSERT_EQ(stream->Clone(&clone), S_OK);
  stream->Seek(Move(6), STREAM_SEEK_SET, nullptr);
  ULONG written = 0;
  // Writing at 6 into 4 bytes of data grows it to 8 and leaves bytes 4 and 5 as zeros.
  EXPECT_EQ(stream->Write("xy", 2, &written), S_OK);
  EXPECT_EQ(written, 2u);
  EXPECT_EQ(ReadAll(clone), std::string("0123\0\0xy", 8));  // the gap reads as zeros
  // The size that Stat and a seek from the end see follows every change of the data.
  auto statSize = [](IStream* target) {
    STATSTG stat = {};
    EXPECT_EQ(target->Stat(&stat, STATFLAG_NONAME), S_OK);
    return stat.cbSize.QuadPart;
  };
  auto endPosition = [](IStream* target) {
    ULARGE_INTEGER end = {};
    EXPECT_EQ(target->Seek(Move(0), STREAM_SEEK_END, &end), S_OK);
    return end.QuadPart;
  };
  EXPECT_EQ(statSize(clone), 8u);
  EXPECT_EQ(endPosition(clone), 8u);
  // Truncating through one stream changes the size the clone sees, so both share one body of data.
  EXPECT_EQ(stream->SetSize(Size(3)), S_OK);
  EXPECT_EQ(statSize(clone), 3u);
  EXPECT_EQ(endPosition(clone), 3u);
  EXPECT_EQ(ReadAll(clone), "012");
  EXPECT_EQ(stream->Write(nullptr, 1, &written), STG_E_INVALIDPOINTER);
  clone->Release();
  stream->Release();
  IStream* empty = SHCreateMemStream(nullptr, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(ReadAll(empty), "");
  empty->Release();
}

TEST(FileStream, CreatesWritesAndReopens) {
  ScratchFolder folder;
  UtfPath path = folder.File("new.bin");
  LPCWSTR name = reinterpret_cast<LPCWSTR>(path.wide.c_str());
  IStream* stream = nullptr;
  // STGM_CREATE together with a create argument of TRUE makes the file or empties an existing one.
  ASSERT_EQ(SHCreateStreamOnFileEx(name, STGM_READWRITE | STGM_CREATE, FILE_ATTRIBUTE_NORMAL, TRUE,
                                   nullptr, &stream),
            S_OK);
  ULONG written = 0;
  EXPECT_EQ(stream->Write("hello", 5, &written), S_OK);
  // ReadAll rewinds, so the data just written is read back without a seek.
  EXPECT_EQ(ReadAll(stream), "hello");
  // The truncation lasts in the file, which is why the reader opened below sees "hell".
  EXPECT_EQ(stream->SetSize(Size(4)), S_OK);
  EXPECT_EQ(stream->Release(), 0u);

  IStream* reader = nullptr;
  // A read-only open refuses both Write and SetSize with STG_E_ACCESSDENIED.
  ASSERT_EQ(SHCreateStreamOnFileEx(name, STGM_READ, 0, FALSE, nullptr, &reader), S_OK);
  EXPECT_EQ(ReadAll(reader), "hell");
  EXPECT_EQ(reader->Write("x", 1, &written), STG_E_ACCESSDENIED);
  EXPECT_EQ(reader->SetSize(Size(0)), STG_E_ACCESSDENIED);
  reader->Release();

  // `create` without STGM_CREATE makes a new file only.
  IStream* again = reinterpret_cast<IStream*>(&again);
  EXPECT_EQ(SHCreateStreamOnFileEx(name, STGM_WRITE, 0, TRUE, nullptr, &again),
            HRESULT_FROM_WIN32(ERROR_FILE_EXISTS));
  EXPECT_EQ(again, nullptr);
}

TEST(FileStream, ReportsMissingFilesAndBadArguments) {
  ScratchFolder folder;
  UtfPath missing = folder.File("missing.bin");
  // Preset to its own address so that the failures are seen to reset it to null.
  IStream* stream = reinterpret_cast<IStream*>(&stream);
  EXPECT_EQ(SHCreateStreamOnFileEx(reinterpret_cast<LPCWSTR>(missing.wide.c_str()), STGM_READ, 0,
                                   FALSE, nullptr, &stream),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(stream, nullptr);
  // A folder cannot be opened as a stream and is reported as ERROR_ACCESS_DENIED.
  EXPECT_EQ(SHCreateStreamOnFileEx(u"/tmp", STGM_READ, 0, FALSE, nullptr, &stream),
            HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
  EXPECT_EQ(SHCreateStreamOnFileEx(nullptr, STGM_READ, 0, FALSE, nullptr, &stream), E_INVALIDARG);
  // A null output pointer is refused as an invalid argument, like a null name.
  EXPECT_EQ(SHCreateStreamOnFileEx(u"/tmp/x", STGM_READ, 0, FALSE, nullptr, nullptr), E_INVALIDARG);
}

}  // namespace
