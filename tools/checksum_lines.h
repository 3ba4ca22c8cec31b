// Lines in the formats of sha256sum, so that its users' scripts and habits carry over:
//   HASH  NAME              what `sha256sum FILE` prints and `sha256sum -c` reads
//   \HASH  ESCAPED-NAME     the same for a name holding a backslash, newline or
//                           carriage return (written as \\, \n, \r)
//   SHA256 (NAME) = HASH    the tagged form of `sha256sum --tag`, also read
// and the result lines of a check, "NAME: OK" / "NAME: FAILED".
#pragma once

#include <string>

namespace streampull_tool {

// "HASH  NAME" (without the newline), escaped as sha256sum escapes it.
std::string ChecksumLine(const std::string& hexDigest, const std::string& name);

// The name as a check result line shows it: escaped, with a leading backslash, only when
// it holds a newline (which would otherwise break the line), as sha256sum -c does.
std::string CheckedName(const std::string& name);

// Reads the lines of one checksum list. Like sha256sum, a list is held to the layout of
// its first untagged line: either "HASH  NAME" / "HASH *NAME" (a mode character after
// the separator) or "HASH NAME" (none); a line of the other layout in the same list is
// improperly formatted (so that a name starting with a space or '*' cannot be taken for
// the other layout). Not thread-safe; one parser per list.
class ChecksumListParser {
 public:
  enum class Line {
    kEntry,     // a checksum line: *name and *digest (lower-case hex) are set
    kIgnored,   // an empty line or a comment ('#')
    kImproper,  // anything else
  };

  // `line` is one line of the list without its newline; a trailing carriage return
  // (a list written on Windows) is dropped.
  Line Parse(std::string line, std::string* name, std::string* digest);

 private:
  enum class Layout { kUnknown, kMarked, kUnmarked };
  Layout layout = Layout::kUnknown;
};

}  // namespace streampull_tool
