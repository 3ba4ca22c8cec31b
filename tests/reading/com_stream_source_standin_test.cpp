// ComStreamSource's handling of names a stream hands out against its caller's flag,
// measured by the C library's heap count (glibc's mallinfo2, or the sanitizers' count).
#include <gtest/gtest.h>
#include <malloc.h>

#include "reading/com_stream_source.h"
#include "support/scripted_stream.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SP_SANITIZER_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SP_SANITIZER_HEAP 1
#endif
#ifdef SP_SANITIZER_HEAP
// The sanitizers' own count (declared here: g++ installs no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace streampull {
namespace {

// Bytes the C heap has handed out and not taken back (the sanitizers keep heaps of their
// own).
size_t HeapBytesInUse() {
#ifdef SP_SANITIZER_HEAP
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// A stream whose Stat hands out a name although none was asked for.
class NamingStream : public ScriptedStream {
 public:
  NamingStream() : ScriptedStream(1000) {}
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* statistics, DWORD flags) override {
    return ScriptedStream::Stat(statistics, namesAlways ? (flags & ~STATFLAG_NONAME) : flags);
  }
  bool namesAlways = false;
};

class NamingStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { source.SetStream(&stream); }
  NamingStream stream;
  ComStreamSource source;
};

// A name handed out against STATFLAG_NONAME is still the caller's to free: a thousand
// length queries and positionings leave the heap as they found it.
TEST_F(NamingStreamTest, NameHandedOutAgainstTheFlagIsFreed) {
  stream.namesAlways = true;
  LONGLONG total = 0;
  ASSERT_EQ(source.Size(&total, nullptr), S_OK);  // warm-up: whatever a first call allocates
  const size_t before = HeapBytesInUse();
  const LONG namesBefore = stream.NamesHandedOut();
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(source.Size(&total, nullptr), S_OK);
    ASSERT_EQ(source.SetPointer(i % 100), S_OK);
  }
  const size_t after = HeapBytesInUse();
  EXPECT_EQ(stream.NamesHandedOut() - namesBefore, 2000) << "the stream did hand out names";
  // Each name is some dozens of bytes; 2000 of them kept would be far above this.
  EXPECT_LT(after > before ? after - before : 0, 4096u) << "names handed out were kept";
}

}  // namespace

}  // namespace streampull
