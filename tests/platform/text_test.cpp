// GUID text, UTF-8/UTF-16 conversion, wsprintfA and module file names.
#include <gtest/gtest.h>
#include <objbase.h>
#include <objidl.h>
#include <unistd.h>
#include <windows.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>

namespace {

// Keeps each UTF-16 unit below 128 as the same char and turns every other unit into '?', so the
// result can be compared and printed as plain text; it stops at the first zero unit and an empty
// input gives "".
std::string Narrow(const WCHAR* wide) {
  std::string text;
  for (; *wide; ++wide) text += static_cast<char>(*wide < 128 ? *wide : '?');
  return text;
}

// Its expected text below shows hex digits written in upper case with leading zeros kept in every
// field, e.g. 0x0a1b as 0A1B and the byte 0x06 as 06.
PLATFORM_DEFINE_GUID(kMixedGuid, 0x89abcdef, 0x0a1b, 0xc2d3, 0xe4, 0xf5, 0x06, 0x17, 0x28, 0x39,
                     0x4a, 0x5b);

// One GUID with the braced text StringFromGUID2 must produce and CLSIDFromString must read back.
struct GuidCase {
  GUID guid;
  const char* text;
};

TEST(GuidText, WritesTheBracedUpperCaseFormAndParsesItBack) {
  const GuidCase cases[] = {
      {GUID_NULL, "{00000000-0000-0000-0000-000000000000}"},
      {IID_IStream, "{0000000C-0000-0000-C000-000000000046}"},
      {kMixedGuid, "{89ABCDEF-0A1B-C2D3-E4F5-061728394A5B}"},
  };
  for (const GuidCase& c : cases) {
    WCHAR text[40];
    // The expected result 39 counts 38 characters plus the terminator at index 38, so index 39 is
    // the first unit the call may not touch; the sentinel there catches an overrun.
    text[39] = u'#';
    // ASSERT rather than EXPECT, because the checks after it read the buffer as written text.
    ASSERT_EQ(StringFromGUID2(c.guid, text, 40), 39);
    EXPECT_EQ(Narrow(text), c.text);
    EXPECT_EQ(text[39], u'#');  // nothing written past the terminator
    GUID back;
    EXPECT_EQ(CLSIDFromString(text, &back), S_OK);
    EXPECT_TRUE(IsEqualGUID(back, c.guid));
  }
}

// 38 units is one short of the 39 needed, so the call returns 0 and must leave the buffer
// unchanged, which text[0] shows.
TEST(GuidText, RefusesSmallBuffers) {
  WCHAR text[39];
  text[0] = u'x';
  EXPECT_EQ(StringFromGUID2(IID_IStream, text, 38), 0);
  EXPECT_EQ(text[0], u'x');
}

TEST(GuidText, ParsesOnlyTheBracedForm) {
  struct {
    const WCHAR* text;
    HRESULT expected;
  } cases[] = {
      {u"{0000000c-0000-0000-c000-000000000046}", S_OK},  // lower case is accepted
      {u"0000000C-0000-0000-C000-000000000046", CO_E_CLASSSTRING},
      {u"{0000000C-0000-0000-C000-000000000046", CO_E_CLASSSTRING},
      {u"{0000000C-0000-0000-C000-000000000046}x", CO_E_CLASSSTRING},
      {u"{0000000C-0000-0000-C000-00000000004G}", CO_E_CLASSSTRING},
      {u"{0000000C00000-0000-C000-000000000046}", CO_E_CLASSSTRING},
      {u"{0000000C-0000-0000-C000-0000000000}", CO_E_CLASSSTRING},
      {u"", CO_E_CLASSSTRING},
  };
  // The failing cases are a missing opening or closing brace, a trailing character, a non-hex
  // digit, a misplaced separator, a short last group and the empty string.
  for (const auto& c : cases) {
    GUID guid = GUID_NULL;
    // Streaming the narrowed text names the failing case in the test output.
    EXPECT_EQ(CLSIDFromString(c.text, &guid), c.expected) << Narrow(c.text);
    // Only the lower-case spelling succeeds, and it spells IID_IStream's value, so that is what
    // the parse must give.
    if (c.expected == S_OK) {
      EXPECT_TRUE(IsEqualGUID(guid, IID_IStream));
    }
  }
}

struct ToWideCase {
  const char* name;
  const char* text;
  // -1 means the input is zero-terminated and the terminator is converted and counted too; a
  // positive count converts exactly that many bytes with no terminator added.
  int length;
  DWORD flags;
  std::u16string expected;  // what is written (terminator included when counted)
  // The unit count both the size query and the real conversion must return.
  int result;
  DWORD error;  // when result is 0
};

class ToWide : public ::testing::TestWithParam<ToWideCase> {};

TEST_P(ToWide, ConvertsUtf8) {
  const ToWideCase& c = GetParam();
  // A size query first, then the conversion into an exactly sized buffer.
  SetLastError(0);
  // A null buffer with size 0 is the size query; the cases expect CP_ACP to decode UTF-8 input
  // here.
  int needed = MultiByteToWideChar(CP_ACP, c.flags, c.text, c.length, nullptr, 0);
  EXPECT_EQ(needed, c.result);
  if (c.result == 0) {
    EXPECT_EQ(GetLastError(), c.error);
    return;
  }
  // The buffer has one unit more than the capacity given, to see nothing written there.
  const size_t capacity = static_cast<size_t>(needed);
  // E.g. "abc" with length -1: needed is 4, the units written are a, b, c and 0, and out[4] must
  // still be '#'.
  std::u16string out(capacity + 1, u'#');
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, c.flags, c.text, c.length, &out[0], needed), c.result);
  EXPECT_EQ(out.substr(0, capacity), c.expected);
  EXPECT_EQ(out[capacity], u'#') << "written past the capacity";
  // With needed equal to 1, needed - 1 would be 0, which is the size-query form rather than a
  // short buffer, so that case is skipped.
  if (needed > 1) {  // one unit short: refused, and nothing written past the capacity
    out.assign(capacity + 1, u'#');
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, c.flags, c.text, c.length, &out[0], needed - 1), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // Given needed - 1 units, the last writable index is capacity - 2, so both capacity - 1 and
    // capacity must keep their '#'.
    EXPECT_EQ(out.substr(capacity - 1), u"##") << "written past the capacity";
  }
}

// The lambda turns each case's name into the test name. For counts: TruncatedSequence has 3 bytes
// giving 2 units, 'a' and one replacement for the cut-off sequence, while OverlongForm gives one
// replacement for each of its 2 bytes.
INSTANTIATE_TEST_SUITE_P(
    Text, ToWide,
    ::testing::Values(
        ToWideCase{"TerminatedCountsTheTerminator", "abc", -1, 0, std::u16string(u"abc\0", 4), 4,
                   0},
        ToWideCase{"CountedHasNoTerminator", "abcdef", 3, 0, u"abc", 3, 0},
        ToWideCase{"TwoAndThreeByteForms", "\xC3\xA9\xE2\x82\xAC", 5, 0, u"\u00E9\u20AC", 2, 0},
        ToWideCase{"FourByteFormIsASurrogatePair", "\xF0\x9F\x8E\xB5", 4, 0, u"\U0001F3B5", 2, 0},
        ToWideCase{"BadByteBecomesReplacement",
                   "a\xFF"
                   "b",
                   3, 0, u"a\uFFFDb", 3, 0},
        ToWideCase{"TruncatedSequence", "a\xE2\x82", 3, 0, u"a\uFFFD", 2, 0},
        ToWideCase{"OverlongForm", "\xC0\xAF", 2, 0, u"\uFFFD\uFFFD", 2, 0},
        ToWideCase{"EncodedSurrogate", "\xED\xA0\x80", 3, 0, u"\uFFFD", 1, 0},
        ToWideCase{"BadByteWithErrorFlag", "a\xFF", 2, MB_ERR_INVALID_CHARS, u"", 0,
                   ERROR_NO_UNICODE_TRANSLATION},
        ToWideCase{"ZeroLength", "abc", 0, 0, u"", 0, ERROR_INVALID_PARAMETER},
        ToWideCase{"NullText", nullptr, -1, 0, u"", 0, ERROR_INVALID_PARAMETER}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Text, WideToUtf8RoundTripsAndMarksUnpairedSurrogates) {
  const WCHAR wide[] = u"x\u00E9\u20AC\U0001F3B5";
  char text[32];
  int length = WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, nullptr, nullptr);
  // 11 bytes: the UTF-8 widths of the four characters, 1, 2, 3 and 4, plus the terminator.
  EXPECT_EQ(length, 1 + 2 + 3 + 4 + 1);
  EXPECT_STREQ(text, "x\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5");
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr), length);
  // A lone high surrogate between 'a' and 'b'.
  const WCHAR unpaired[] = {u'a', 0xD800, u'b', 0};
  // 6 = 'a' + the 3-byte replacement character + 'b' + the terminator.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, unpaired, -1, text, sizeof text, nullptr, nullptr), 6);
  EXPECT_STREQ(text,
               "a\xEF\xBF\xBD"
               "b");
  // Asked to, the conversion refuses what it would otherwise replace.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, unpaired, -1, text, sizeof text,
                                nullptr, nullptr),
            0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  // Well-formed input still converts with the strict flag, to the same length as before.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1, text, sizeof text, nullptr,
                                nullptr),
            length);
  // A 3-byte capacity cannot hold the 11 bytes, so the whole call fails instead of writing a
  // prefix.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, -1, text, 3, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(lstrlenA("four"), 4);
  EXPECT_EQ(lstrlenW(u"four"), 4);
  // A null pointer is counted as an empty string rather than dereferenced.
  EXPECT_EQ(lstrlenA(nullptr), 0);
}

// Into a buffer that fits exactly the conversion is whole; one byte short it is refused.
// Either way nothing is written past the capacity given, whatever the width of the last
// character.
TEST(Text, WideToUtf8NeverWritesPastTheCapacity) {
  // The texts end in characters of differing UTF-8 width; the last one carries a zero unit inside
  // its counted length.
  const std::u16string texts[] = {u"abc", u"a\u00E9", u"a\u20AC", u"a\U0001F3B5",
                                  std::u16string(u"\u20AC\0", 2)};
  for (const std::u16string& wide : texts) {
    // An explicit length means no terminator is added, so the last text's zero unit is converted
    // as an ordinary character.
    const int length = static_cast<int>(wide.size());
    const int needed =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    // Ensures needed - 1 is a real, non-zero capacity rather than the size-query form.
    ASSERT_GT(needed, 1);
    const size_t capacity = static_cast<size_t>(needed);
    std::string out(capacity + 1, '#');
    EXPECT_EQ(
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, &out[0], needed, nullptr, nullptr),
        needed);
    EXPECT_EQ(out[capacity], '#') << "written past the capacity";
    out.assign(capacity + 1, '#');
    SetLastError(0);
    EXPECT_EQ(
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, &out[0], needed - 1, nullptr, nullptr),
        0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(out.substr(capacity - 1), "##") << "written past the capacity";
  }
}

struct FormatCase {
  // Wrapping each call lets every case pass its own format string and argument list.
  std::function<int(char*)> call;
  const char* expected;
};

// Examples: %S and %ls take UTF-16 strings and write them as UTF-8; %05d of -42 puts the sign
// first and pads to width 5 as -0042; a null %s prints "(null)"; the unknown %q is copied as it
// stands.
TEST(Format, WritesTheSupportedConversions) {
  const FormatCase cases[] = {
      {[](char* out) { return wsprintfA(out, "CLSID\\%ls", u"{ABC}"); }, "CLSID\\{ABC}"},
      {[](char* out) { return wsprintfA(out, "[%s|%S|%hs]", "ansi", u"w\u00E9", "h"); },
       "[ansi|w\xC3\xA9|h]"},
      {[](char* out) { return wsprintfA(out, "%d %i %u", -42, 7, 4000000000u); },
       "-42 7 4000000000"},
      {[](char* out) { return wsprintfA(out, "%x %X %08X %lx", 0xbeefu, 0xbeefu, 0xabcu, ~0u); },
       "beef BEEF 00000ABC ffffffff"},
      {[](char* out) { return wsprintfA(out, "%5d|%-5d|%05d|%c%%", 42, 42, -42, 'z'); },
       "   42|42   |-0042|z%"},
      {[](char* out) { return wsprintfA(out, "%.3s|%6s|%-4ls|", "abcdef", "ab", u"w"); },
       "abc|    ab|w   |"},
      {[](char* out) { return wsprintfA(out, "%d", static_cast<int>(0x80000000u)); },
       "-2147483648"},
      {[](char* out) { return wsprintfA(out, "%s", static_cast<const char*>(nullptr)); }, "(null)"},
      {[](char* out) { return wsprintfA(out, "odd %q end"); }, "odd %q end"},
  };
  for (const FormatCase& c : cases) {
    char out[64];
    // The '#' fill makes any byte left unwritten visible in a failing comparison.
    std::memset(out, '#', sizeof out);
    // The return value counts the characters written, not the terminator.
    EXPECT_EQ(c.call(out), static_cast<int>(std::strlen(c.expected))) << c.expected;
    EXPECT_STREQ(out, c.expected);
  }
}

// "<" and 3000 'x' exceed the limit: the call writes 1023 characters, '<' and 1022 'x', then the
// terminator at index 1023, so the closing '>' is lost and index 1024 is untouched.
TEST(Format, WritesAtMost1024BytesWithTheTerminator) {
  std::string longText(3000, 'x');
  std::string out(2000, '#');
  EXPECT_EQ(wsprintfA(&out[0], "<%s>", longText.c_str()), 1023);
  EXPECT_EQ(out[1022], 'x');
  EXPECT_EQ(out[1023], '\0');
  EXPECT_EQ(out[1024], '#');
}

TEST(Modules, NamesTheExecutableAndTheLibraryThatContainsAnAddress) {
  char expected[PATH_MAX] = {};
  // readlink does not terminate its output; the zero-filled array and the size minus one leave a
  // terminator in place.
  ASSERT_GT(readlink("/proc/self/exe", expected, sizeof expected - 1), 0);
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  EXPECT_EQ(length, std::strlen(expected));
  EXPECT_STREQ(path, expected);

  // Any address inside a module names that module: here the platform library.
  HMODULE inside = reinterpret_cast<HMODULE>(reinterpret_cast<uintptr_t>(&CreateEventA));
  length = GetModuleFileNameA(inside, path, MAX_PATH);
  ASSERT_GT(length, 0u);
  std::string library(path);
  EXPECT_EQ(library[0], '/');
  EXPECT_NE(library.find("libstreampull_platform"), std::string::npos);

  // A handle from LoadLibraryA names the same file and finds its exports.
  HMODULE loaded = LoadLibraryA(library.c_str());
  ASSERT_NE(loaded, nullptr);
  // Loading by path gives a handle that names the same file with the same length.
  EXPECT_EQ(GetModuleFileNameA(loaded, path, MAX_PATH), length);
  EXPECT_EQ(library, path);
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(loaded, "CreateEventA")),
            reinterpret_cast<void*>(&CreateEventA));
  EXPECT_EQ(GetProcAddress(loaded, "NoSuchExport"), nullptr);
  // A failed lookup reports ERROR_PROC_NOT_FOUND through the thread's last error.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_TRUE(FreeLibrary(loaded));
  // The handle made from an address inside the library is accepted here as well.
  EXPECT_TRUE(DisableThreadLibraryCalls(inside));
}

TEST(Modules, TruncatesTheSystemWayAndReportsMissingModules) {
  char full[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, full, MAX_PATH);
  // The path must be longer than 4 characters, or the 5-byte buffer below would not truncate it.
  ASSERT_GT(length, 4u);
  char small[5];
  // Truncated, the call fills the buffer with 4 characters plus a terminator and returns the
  // buffer size, 5, rather than the characters written.
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), sizeof small);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::string(small), std::string(full, 4));
  // A missing file yields null with ERROR_MOD_NOT_FOUND.
  EXPECT_EQ(LoadLibraryA("/nonexistent/libnothing.so"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  int onTheStack = 0;  // a stack address lies in no module
  EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(&onTheStack), full, MAX_PATH), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

// The wide form names the same file in UTF-16 and truncates the same way. (A file name
// that is not UTF-8 has no wide form: the module's registration tests cover that.)
TEST(Modules, WideNameIsTheSamePathInUtf16) {
  char narrow[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(nullptr, narrow, MAX_PATH), 4u);
  WCHAR expected[MAX_PATH];
  // units counts the terminator, so the wide name's length without it is units - 1.
  const int units = MultiByteToWideChar(CP_UTF8, 0, narrow, -1, expected, MAX_PATH);
  ASSERT_GT(units, 0);
  WCHAR wide[MAX_PATH];
  EXPECT_EQ(GetModuleFileNameW(nullptr, wide, MAX_PATH), static_cast<DWORD>(units - 1));
  EXPECT_EQ(std::u16string(expected), std::u16string(wide));
  WCHAR small[5];
  // Wide truncation matches the narrow one: 4 units plus a terminator, returning the buffer size
  // 5.
  EXPECT_EQ(GetModuleFileNameW(nullptr, small, 5), 5u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::u16string(expected, 4), std::u16string(small));
  int onTheStack = 0;
  EXPECT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(&onTheStack), wide, MAX_PATH), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

}  // namespace
