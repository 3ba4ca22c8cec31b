// The tool's text forms that scripts and people rely on: sha256sum's line format both
// ways, status codes in words, and counts and sizes in words.
#include <gtest/gtest.h>
#include <vfwmsgs.h>

#include <string>
#include <vector>

#include "checksum_lines.h"
#include "status_text.h"
#include "text_format.h"

namespace streampull_tool {
namespace {

// A 64-digit lower-case hexadecimal digest that every entry in these tests carries. The tests only
// check that it survives writing and reading unchanged.
const std::string kHash = "7d80b2826f26699fd532a23d756cad9aae909cac0e98b55920c4ccf277369b18";
// The same digits with their letters in upper case. The parser accepts this form and still hands
// back kHash, because the list test compares every entry's digest with kHash.
const std::string kUpper = "7D80B2826F26699FD532A23D756CAD9AAE909CAC0E98B55920C4CCF277369B18";

// One file name, with the two forms sha256sum would give it.
struct NameCase {
  std::string name;
  std::string line;     // what sha256sum prints for the file
  std::string checked;  // how sha256sum -c names it in "NAME: OK"
};

TEST(ChecksumLines, EscapeNamesAsSha256sum) {
  // " lead *star" keeps its own leading blank after the two separator blanks, so the line shows
  // three blanks. The rows show CheckedName escaping only when a newline is present: "cr\rret" and
  // "back\\slash" stay raw, while "all\\\n\r" gets a leading "\" and all three characters escaped.
  const NameCase cases[] = {
      {"clip.mp4", kHash + "  clip.mp4", "clip.mp4"},
      {" lead *star", kHash + "   lead *star", " lead *star"},
      {"back\\slash", "\\" + kHash + "  back\\\\slash", "back\\slash"},
      {"new\nline", "\\" + kHash + "  new\\nline", "\\new\\nline"},
      {"cr\rret", "\\" + kHash + "  cr\\rret", "cr\rret"},
      {"all\\\n\r", "\\" + kHash + "  all\\\\\\n\\r", "\\all\\\\\\n\\r"},
  };
  // Each row is checked both ways: the written line and checked name, then the written line parsed
  // back.
  for (const NameCase& c : cases) {
    EXPECT_EQ(ChecksumLine(kHash, c.name), c.line) << c.name;
    EXPECT_EQ(CheckedName(c.name), c.checked) << c.name;
    // What is written reads back as the same name and digest.
    ChecksumListParser parser;
    std::string name, digest;
    // A fresh parser for each name, since a parser keeps the layout of earlier lines.
    ASSERT_EQ(parser.Parse(c.line, &name, &digest), ChecksumListParser::Line::kEntry) << c.line;
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(digest, kHash);
  }
}

using Line = ChecksumListParser::Line;

// Lines go in order through one parser, with one result per line. Names list only the lines that
// returned kEntry.
struct ListCase {
  const char* what;
  std::vector<std::string> lines;
  std::vector<Line> results;
  std::vector<std::string> names;  // for each entry, in order
};

// The first entry fixes the layout. After a two-blank or " *" line, a single-blank line is
// kImproper. After a single-blank first line, everything past that one blank is the name, so "  b"
// gives " b" and " *c" gives "*c". The last case rejects 63- and 65-digit digests, an "x" marker,
// a non-hex digit, a bad or trailing escape, a short tagged digest and a SHA1 tag.
TEST(ChecksumLines, ReadListsAsSha256sum) {
  const ListCase cases[] = {
      {"marked and binary lines",
       {kHash + "  a b", kHash + " *c"},
       {Line::kEntry, Line::kEntry},
       {"a b", "c"}},
      {"upper-case digest, leading blanks, CRLF",
       {" \t" + kUpper + "  a\r"},
       {Line::kEntry},
       {"a"}},
      {"tagged lines",
       {"SHA256 (a (1).wav) = " + kHash, "SHA256 (b)= " + kHash},
       {Line::kEntry, Line::kEntry},
       {"a (1).wav", "b"}},
      {"escaped tagged line", {"\\SHA256 (a\\nb) = " + kHash}, {Line::kEntry}, {"a\nb"}},
      {"comments and empty lines",
       {"# " + kHash + "  a", ""},
       {Line::kIgnored, Line::kIgnored},
       {}},
      {"unmarked layout keeps leading characters",
       {kHash + " a", kHash + "  b", kHash + " *c"},
       {Line::kEntry, Line::kEntry, Line::kEntry},
       {"a", " b", "*c"}},
      {"marked layout refuses an unmarked line",
       {kHash + "  a", kHash + " b"},
       {Line::kEntry, Line::kImproper},
       {"a"}},
      {"a name of one character after two blanks", {kHash + "  "}, {Line::kEntry}, {" "}},
      {"not checksum lines",
       {"  ", "text", kHash.substr(1) + "  a", kHash + "0  a", kHash + "x a",
        "g" + kHash.substr(1) + "  a", "\\" + kHash + "  bad\\escape", "\\" + kHash + "  ends\\",
        "SHA256 (a) = " + kHash.substr(1), "SHA1 (a) = " + kHash},
       {Line::kImproper, Line::kImproper, Line::kImproper, Line::kImproper, Line::kImproper,
        Line::kImproper, Line::kImproper, Line::kImproper, Line::kImproper, Line::kImproper},
       {}},
  };
  // A new parser per case, so no layout carries from one case into the next.
  for (const ListCase& c : cases) {
    ChecksumListParser parser;
    std::vector<std::string> names;
    for (size_t i = 0; i < c.lines.size(); ++i) {
      std::string name, digest;
      Line result = parser.Parse(c.lines[i], &name, &digest);
      EXPECT_EQ(result, c.results[i]) << c.what << ", line " << i << ": " << c.lines[i];
      // Only entries yield a digest and name; ignored and improper lines add nothing.
      if (result == Line::kEntry) {
        EXPECT_EQ(digest, kHash) << c.what;
        names.push_back(name);
      }
    }
    EXPECT_EQ(names, c.names) << c.what;
  }
}

// Known codes read as name, eight-digit hex code and meaning. Unknown ones read as the hex code
// with "no description known". Win32ErrorText shows the code in decimal.
TEST(StatusText, NamesAndMeanings) {
  const struct {
    HRESULT status;
    const char* text;
  } cases[] = {
      {S_OK, "S_OK (0x00000000): success"},
      {VFW_E_WRONG_STATE,
       "VFW_E_WRONG_STATE (0x80040227): the operation is not valid in the current state (e.g. "
       "while flushing)"},
      {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG (0x80040154): the class is not registered"},
      {E_ACCESSDENIED, "E_ACCESSDENIED (0x80070005): Access is denied."},
      {HRESULT_FROM_WIN32(ERROR_CANTOPEN),
       "HRESULT_FROM_WIN32(ERROR_CANTOPEN) (0x800703F3): The configuration registry key could "
       "not be opened."},
      {HRESULT_FROM_WIN32(4321), "0x800710E1 (no description known)"},
      {static_cast<HRESULT>(0x80041234), "0x80041234 (no description known)"},
  };
  for (const auto& c : cases) EXPECT_EQ(StatusText(c.status), c.text);
  EXPECT_EQ(Win32ErrorText(ERROR_MOD_NOT_FOUND),
            "ERROR_MOD_NOT_FOUND (126): The specified module could not be found.");
  EXPECT_EQ(Win32ErrorText(4321), "error (4321): no description known");
}

// Count is singular only for exactly 1, so 0 takes the plural. SizeText uses a binary unit only
// when the count divides evenly: 1536 KiB does not become 1.5 MiB. FileSizeText keeps the exact
// bytes and appends a one-decimal size, for example 57022 / 1024 = 55.68, shown as 55.7 KiB.
TEST(TextFormat, CountsAndSizesReadNaturally) {
  EXPECT_EQ(Count(1, "sample", "samples"), "1 sample");
  EXPECT_EQ(Count(0, "sample", "samples"), "0 samples");
  EXPECT_EQ(Count(4, "sample", "samples"), "4 samples");
  const struct {
    int64_t bytes;
    const char* size;
    const char* file;
  } cases[] = {
      {1, "1 byte", "1 byte"},
      {1000, "1000 bytes", "1000 bytes"},
      {65536, "64 KiB", "65536 bytes (64.0 KiB)"},
      {1 << 20, "1 MiB", "1048576 bytes (1.0 MiB)"},
      {1536 * 1024, "1536 KiB", "1572864 bytes (1.5 MiB)"},
      {57022, "57022 bytes", "57022 bytes (55.7 KiB)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SizeText(c.bytes), c.size);
    EXPECT_EQ(FileSizeText(c.bytes), c.file);
  }
}

}  // namespace
}  // namespace streampull_tool
