// The registry's contents as a tree of keys.
#include "registry_tree.h"

#include <sys/time.h>

#include <cstring>

namespace platform {

// Only the ASCII letters A to Z are lowered, so "CLSID" and "clsid" share a slot, while "É" and
// "é" (different UTF-8 bytes) stay separate keys.
std::string FoldName(const std::string& name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

RegistryNode* RegistryNode::Child(const std::string& childName) const {
  auto found = children.find(FoldName(childName));
  return found == children.end() ? nullptr : found->second.get();
}

// The map's operator[] inserts an empty slot for a new folded name; only then is a node made and
// the parent's lastWrite touched, so finding an existing child changes no time stamps and keeps
// the first writer's spelling.
RegistryNode* RegistryNode::ChildOrNew(const std::string& childName, ULONGLONG now) {
  std::unique_ptr<RegistryNode>& slot = children[FoldName(childName)];
  if (!slot) {
    slot.reset(new RegistryNode);
    slot->name = childName;
    slot->lastWrite = now;
    lastWrite = now;
  }
  return slot.get();
}

const RegistryValue* RegistryNode::Value(const std::string& valueName) const {
  auto found = values.find(FoldName(valueName));
  return found == values.end() ? nullptr : &found->second;
}

// An existing value keeps the name it was first stored under: writing "Foo" and then "FOO"
// replaces type and data but leaves the name "Foo".
void RegistryNode::SetValue(const std::string& valueName, DWORD type, const BYTE* data,
                            size_t length, ULONGLONG now) {
  auto found = values.find(FoldName(valueName));
  RegistryValue& value = found == values.end() ? values[FoldName(valueName)] : found->second;
  if (found == values.end()) value.name = valueName;
  value.type = type;
  value.data.assign(data, data + length);
  lastWrite = now;
}

// Deep copy: subkeys are cloned one by one under their folded names, and the values map is copied
// whole.
std::unique_ptr<RegistryNode> RegistryNode::Clone() const {
  std::unique_ptr<RegistryNode> copy(new RegistryNode);
  copy->name = name;
  copy->lastWrite = lastWrite;
  copy->values = values;
  for (const auto& entry : children) copy->children[entry.first] = entry.second->Clone();
  return copy;
}

// The roots themselves stay; only their subkeys and values go, and their time stamps return to 0.
void RegistryTree::Clear() {
  for (RegistryNode& root : roots) {
    root.children.clear();
    root.values.clear();
    root.lastWrite = 0;
  }
}

// "A\B" gives {"A", "B"}. On false, `components` still holds the parts split before the bad one;
// "A\\B" returns with {"A"}.
bool SplitKeyPath(const char* path, std::vector<std::string>* components) {
  components->clear();
  if (!path || !*path) return true;
  const char* start = path;
  for (;;) {
    const char* end = std::strchr(start, '\\');
    size_t length = end ? static_cast<size_t>(end - start) : std::strlen(start);
    if (length == 0 || length > 255) return false;
    components->emplace_back(start, length);
    if (!end) return true;
    start = end + 1;
  }
}

// Seconds are shifted to the 1601 epoch and scaled to 100 ns ticks, and microseconds times 10 are
// added; tv_sec 0 gives 116444736000000000.
ULONGLONG RegistryNow() {
  struct timeval now;
  gettimeofday(&now, nullptr);
  // 11644473600 seconds lie between 1601-01-01 and 1970-01-01.
  return (static_cast<ULONGLONG>(now.tv_sec) + 11644473600ull) * 10000000ull +
         static_cast<ULONGLONG>(now.tv_usec) * 10ull;
}

}  // namespace platform
