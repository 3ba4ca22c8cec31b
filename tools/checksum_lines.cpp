/*
 * Writes and reads sha256sum-style checksum lines, escaping a name only when it would otherwise be
 * misread. Parse strips leading blanks and an escape mark and tries the tagged form first, then
 * the plain one. The plain form's layout (with or without a mode character) is fixed by the first
 * untagged line accepted and then held for the rest of the list.
 */
#include "checksum_lines.h"

#include <cctype>

namespace streampull_tool {

namespace {

constexpr size_t kDigestLength = 64;  // SHA-256 in hex

std::string Escape(const std::string& name) {
  std::string text;
  for (char c : name) {
    if (c == '\\') {
      text += "\\\\";
    } else if (c == '\n') {
      text += "\\n";
    } else if (c == '\r') {
      text += "\\r";
    } else {
      text += c;
    }
  }
  return text;
}

// Undoes Escape; false for any other escape or a lone backslash at the end.
bool Unescape(const std::string& text, std::string* name) {
  name->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      *name += text[i];
      continue;
    }
    // A backslash as the last character has nothing to escape, so the whole name is rejected.
    if (++i == text.size()) return false;
    switch (text[i]) {
      case '\\':
        *name += '\\';
        break;
      case 'n':
        *name += '\n';
        break;
      case 'r':
        *name += '\r';
        break;
      default:
        return false;
    }
  }
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The lower-case digest when `text` is exactly one SHA-256 in hex.
bool TakeDigest(const std::string& text, std::string* digest) {
  if (text.size() != kDigestLength) return false;
  digest->clear();
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    *digest += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return true;
}

// "SHA256 (NAME) = HASH", also with no space before '='; `text` starts after any
// leading blanks and escape mark.
bool ParseTagged(const std::string& text, std::string* rawName, std::string* digest) {
  static const std::string kTag = "SHA256 (";
  if (text.compare(0, kTag.size(), kTag) != 0 || text.size() < kTag.size() + kDigestLength + 3) {
    return false;
  }
  if (!TakeDigest(text.substr(text.size() - kDigestLength), digest)) return false;
  // Example: for "SHA256 (a.mp4) = " followed by the hash, end starts at 17 and steps back past '
  // ', '=', ' ' and ')' to 13, so the name is the 5 characters from 8.
  size_t end = text.size() - kDigestLength;  // just past "= " or "="
  if (text[end - 1] == ' ') --end;
  if (text[--end] != '=') return false;
  if (end > kTag.size() && text[end - 1] == ' ') --end;
  if (end <= kTag.size() || text[--end] != ')') return false;
  *rawName = text.substr(kTag.size(), end - kTag.size());
  return true;
}

}  // namespace

std::string ChecksumLine(const std::string& hexDigest, const std::string& name) {
  // A backslash, newline or carriage return forces the escaped form, which puts a backslash before
  // the digest.
  if (name.find_first_of("\\\n\r") == std::string::npos) return hexDigest + "  " + name;
  return "\\" + hexDigest + "  " + Escape(name);
}

std::string CheckedName(const std::string& name) {
  if (name.find('\n') == std::string::npos) return name;
  return "\\" + Escape(name);
}

ChecksumListParser::Line ChecksumListParser::Parse(std::string line, std::string* name,
                                                   std::string* digest) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // Only a '#' in the first column makes a comment, since blanks are skipped after this test.
  if (line.empty() || line[0] == '#') return Line::kIgnored;
  size_t at = 0;
  while (at < line.size() && IsBlank(line[at])) ++at;
  const bool escaped = at < line.size() && line[at] == '\\';
  if (escaped) ++at;
  std::string text = line.substr(at);

  std::string rawName;
  if (!ParseTagged(text, &rawName, digest)) {
    // "HASH", one blank, then a mode character (' ' or '*') unless the list has none.
    if (text.size() <= kDigestLength || !IsBlank(text[kDigestLength]) ||
        !TakeDigest(text.substr(0, kDigestLength), digest)) {
      return Line::kImproper;
    }
    size_t start = kDigestLength + 1;
    // A mode character needs a name after it: "HASH  a" is marked with name "a", while "HASH a"
    // has only one character after the blank and counts as unmarked.
    const bool marked = text.size() - start > 1 && (text[start] == ' ' || text[start] == '*');
    if (!marked) {
      if (layout == Layout::kMarked) return Line::kImproper;
      layout = Layout::kUnmarked;
    } else if (layout != Layout::kUnmarked) {
      layout = Layout::kMarked;
      ++start;
    }
    rawName = text.substr(start);
  }
  if (!escaped) {
    *name = rawName;
    return Line::kEntry;
  }
  // An escape other than \\, \n or \r makes the line improper.
  return Unescape(rawName, name) ? Line::kEntry : Line::kImproper;
}

}  // namespace streampull_tool
