// The registry file format.
//
// File format (UTF-8 text, one record per line, fields separated by tabs):
//   streampull-registry 1
//   K <root> <lastWrite> <path>                   a key; parents come before children
//   V <root> <path> <value name> <type> <hex data>
//   checksum <crc32 of every byte before this line, 8 hex digits>
// <root> is 1 (HKEY_CURRENT_USER) or 2 (HKEY_LOCAL_MACHINE); <path> is the key's path
// below the root with backslashes, empty for the root itself. Names escape '%', control
// characters and DEL as %XX.
//
// Files written before HKEY_CLASSES_ROOT became the merged view of the user's and the
// machine's classes hold its keys as root 0. They are read as the machine's classes
// (HKEY_LOCAL_MACHINE\Software\Classes), where a registration made with administrator
// rights lives, so they look the same through HKEY_CLASSES_ROOT; the next write stores
// them there. Where such a file also holds a key of that name under root 2, the root-2
// key and its values are kept and root 0 adds what it lacks.
#include "registry_file_format.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace platform {

namespace {

const char kHeader[] = "streampull-registry 1";
const char kChecksumTag[] = "checksum ";

uint32_t Crc32(const char* data, size_t length) {
  static uint32_t table[256];
  static const bool ready = [] {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    return true;
  }();
  (void)ready;
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i) {
    crc = table[(crc ^ static_cast<unsigned char>(data[i])) & 0xFF] ^ (crc >> 8);
  }
  return crc ^ 0xFFFFFFFFu;
}

void AppendEscaped(std::string* out, const std::string& text) {
  static const char digits[] = "0123456789ABCDEF";
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F || c == '%') {
      out->push_back('%');
      out->push_back(digits[c >> 4]);
      out->push_back(digits[c & 15]);
    } else {
      out->push_back(static_cast<char>(c));
    }
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Unescape(const std::string& text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out->push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return false;
    int high = HexDigit(text[i + 1]);
    int low = HexDigit(text[i + 2]);
    if (high < 0 || low < 0) return false;
    out->push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return true;
}

bool ParseHex(const std::string& text, std::vector<BYTE>* out) {
  if (text.size() % 2 != 0) return false;
  out->clear();
  out->reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    int high = HexDigit(text[i]);
    int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    out->push_back(static_cast<BYTE>(high * 16 + low));
  }
  return true;
}

// Decimal digits only, at most `limit`. A digit above `limit` is refused before the
// bound is computed: `limit - digit` would wrap around and pass anything.
bool ParseUnsigned(const std::string& text, unsigned long long limit, unsigned long long* value) {
  if (text.empty() || text.size() > 20) return false;
  unsigned long long result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    unsigned digit = static_cast<unsigned>(c - '0');
    if (digit > limit || result > (limit - digit) / 10) return false;
    result = result * 10 + digit;
  }
  *value = result;
  return true;
}

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    fields.push_back(
        line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return fields;
}

void SerializeKey(const RegistryNode& key, int root, const std::string& path, std::string* out) {
  char number[32];
  out->append("K\t");
  out->append(std::to_string(root));
  out->push_back('\t');
  std::snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(key.lastWrite));
  out->append(number);
  out->push_back('\t');
  AppendEscaped(out, path);
  out->push_back('\n');
  static const char digits[] = "0123456789abcdef";
  for (const auto& entry : key.values) {
    const RegistryValue& value = entry.second;
    out->append("V\t");
    out->append(std::to_string(root));
    out->push_back('\t');
    AppendEscaped(out, path);
    out->push_back('\t');
    AppendEscaped(out, value.name);
    out->push_back('\t');
    out->append(std::to_string(value.type));
    out->push_back('\t');
    for (BYTE b : value.data) {
      out->push_back(digits[b >> 4]);
      out->push_back(digits[b & 15]);
    }
    out->push_back('\n');
  }
  for (const auto& entry : key.children) {
    const RegistryNode& child = *entry.second;
    SerializeKey(child, root, path.empty() ? child.name : path + "\\" + child.name, out);
  }
}

// Finds the key at `path` below `root`; with `createLast` the last component is
// created (its parent must exist). Answers null when the path does not resolve.
RegistryNode* Resolve(RegistryNode* root, const std::vector<std::string>& components,
                      bool createLast, ULONGLONG lastWrite, bool* duplicate) {
  RegistryNode* key = root;
  for (size_t i = 0; i < components.size(); ++i) {
    bool last = i + 1 == components.size();
    RegistryNode* child = key->Child(components[i]);
    if (last && createLast) {
      if (child) {
        *duplicate = true;
        return nullptr;
      }
      ULONGLONG parentTime = key->lastWrite;
      child = key->ChildOrNew(components[i], lastWrite);
      key->lastWrite = parentTime;
    }
    if (!child) return nullptr;
    key = child;
  }
  return key;
}

// Adds what `from` holds and `into` lacks, recursively; `into` keeps its own values.
void Graft(RegistryNode* into, RegistryNode* from) {
  for (auto& entry : from->values) into->values.insert(std::move(entry));
  for (auto& entry : from->children) {
    auto found = into->children.find(entry.first);
    if (found == into->children.end()) {
      into->children[entry.first] = std::move(entry.second);
    } else {
      Graft(found->second.get(), entry.second.get());
    }
  }
}

// Moves the keys of the old HKEY_CLASSES_ROOT records into the machine's classes.
void MoveLegacyClasses(RegistryTree* tree) {
  RegistryNode& legacy = tree->roots[kRootClasses];
  if (legacy.children.empty() && legacy.values.empty()) return;
  RegistryNode* machine = &tree->roots[kRootLocalMachine];
  const ULONGLONG keepTime = machine->lastWrite;
  RegistryNode* software = machine->ChildOrNew("Software", legacy.lastWrite);
  machine->lastWrite = keepTime;
  const ULONGLONG softwareTime = software->lastWrite;
  RegistryNode* classes = software->ChildOrNew("Classes", legacy.lastWrite);
  software->lastWrite = softwareTime;
  Graft(classes, &legacy);
  legacy.children.clear();
  legacy.values.clear();
  legacy.lastWrite = 0;
}

}  // namespace

std::string SerializeRegistry(const RegistryTree& tree) {
  std::string out(kHeader);
  out.push_back('\n');
  // HKEY_CLASSES_ROOT is a view of the other two roots: nothing of its own is stored.
  for (int root = 0; root < kRootCount; ++root) {
    if (root != kRootClasses) SerializeKey(tree.roots[root], root, "", &out);
  }
  AppendRegistryChecksum(&out);
  return out;
}

void AppendRegistryChecksum(std::string* text) {
  char checksum[32];
  std::snprintf(checksum, sizeof checksum, "%s%08x\n", kChecksumTag,
                static_cast<unsigned>(Crc32(text->data(), text->size())));
  text->append(checksum);
}

bool ParseRegistry(const std::string& text, RegistryTree* tree, std::string* error) {
  tree->Clear();
  // The checksum line ends the text; everything before it is covered by it.
  size_t tagAt = text.rfind(kChecksumTag);
  if (tagAt == std::string::npos || (tagAt > 0 && text[tagAt - 1] != '\n')) {
    *error = "checksum line missing (file cut short?)";
    return false;
  }
  std::string tail = text.substr(tagAt + std::strlen(kChecksumTag));
  if (tail.size() != 9 || tail[8] != '\n') {
    *error = "malformed checksum line";
    return false;
  }
  uint32_t stored = 0;
  for (int i = 0; i < 8; ++i) {
    int digit = HexDigit(tail[i]);
    if (digit < 0) {
      *error = "malformed checksum line";
      return false;
    }
    stored = stored * 16 + static_cast<uint32_t>(digit);
  }
  if (stored != Crc32(text.data(), tagAt)) {
    *error = "checksum mismatch";
    return false;
  }

  size_t lineStart = 0;
  size_t lineNumber = 0;
  while (lineStart < tagAt) {
    size_t lineEnd = text.find('\n', lineStart);
    std::string line = text.substr(lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 1;
    ++lineNumber;
    auto fail = [&](const char* what) {
      *error = "line " + std::to_string(lineNumber) + ": " + what;
      return false;
    };
    if (lineNumber == 1) {
      if (line != kHeader) return fail("not a registry file (unknown header)");
      continue;
    }
    std::vector<std::string> fields = SplitTabs(line);
    bool isKey = fields[0] == "K";
    if (!isKey && fields[0] != "V") return fail("unknown record");
    if (fields.size() != (isKey ? 4u : 6u)) return fail("wrong number of fields");
    unsigned long long root = 0;
    if (!ParseUnsigned(fields[1], kRootCount - 1, &root)) return fail("bad root");
    std::string path;
    std::vector<std::string> components;
    // Names come from C strings: a NUL would cut the path short and name another key.
    if (!Unescape(fields[isKey ? 3 : 2], &path) || path.find('\0') != std::string::npos ||
        !SplitKeyPath(path.c_str(), &components)) {
      return fail("bad key path");
    }
    if (isKey) {
      unsigned long long lastWrite = 0;
      if (!ParseUnsigned(fields[2], ~0ull, &lastWrite)) return fail("bad time");
      if (components.empty()) {
        tree->roots[root].lastWrite = lastWrite;
        continue;
      }
      bool duplicate = false;
      RegistryNode* key = Resolve(&tree->roots[root], components, true, lastWrite, &duplicate);
      if (!key) return fail(duplicate ? "duplicate key" : "key listed before its parent");
      key->lastWrite = lastWrite;
      continue;
    }
    bool duplicate = false;
    RegistryNode* key = Resolve(&tree->roots[root], components, false, 0, &duplicate);
    if (!key) return fail("value of an unlisted key");
    std::string name;
    if (!Unescape(fields[3], &name) || name.find('\0') != std::string::npos) {
      return fail("bad value name");
    }
    unsigned long long type = 0;
    if (!ParseUnsigned(fields[4], 0xFFFFFFFFull, &type)) return fail("bad value type");
    std::vector<BYTE> data;
    if (!ParseHex(fields[5], &data)) return fail("bad value data");
    if (key->Value(name)) return fail("duplicate value");
    ULONGLONG keepTime = key->lastWrite;
    key->SetValue(name, static_cast<DWORD>(type), data.data(), data.size(), keepTime);
  }
  if (lineNumber == 0) {
    *error = "header missing";
    return false;
  }
  MoveLegacyClasses(tree);
  return true;
}

}  // namespace platform
