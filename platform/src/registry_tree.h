// Internal: the registry's contents as a tree of keys.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "windows.h"

namespace platform {

// One named value of a key. The default value has the empty name.
struct RegistryValue {
  std::string name;  // as the writer spelled it
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

// One key. Owns its subkeys and values; children and values are indexed by their
// folded (lower-case) name so that look-ups ignore case while the stored name keeps
// the writer's spelling, and enumeration runs in case-insensitive alphabetical order.
// Not thread-safe: the store's lock guards every tree.
struct RegistryNode {
  std::string name;
  ULONGLONG lastWrite = 0;  // FILETIME units (100 ns since 1601)
  std::map<std::string, std::unique_ptr<RegistryNode>> children;
  std::map<std::string, RegistryValue> values;

  RegistryNode* Child(const std::string& childName) const;
  // The child with that name, created (with lastWrite = now) when missing.
  RegistryNode* ChildOrNew(const std::string& childName, ULONGLONG now);
  const RegistryValue* Value(const std::string& valueName) const;
  void SetValue(const std::string& valueName, DWORD type, const BYTE* data, size_t length,
                ULONGLONG now);
  std::unique_ptr<RegistryNode> Clone() const;
};

// The predefined roots, in the order of their HKEY values (0x80000000 + index).
enum RegistryRoot { kRootClasses, kRootCurrentUser, kRootLocalMachine, kRootCount };

// The whole registry: one tree per predefined root.
struct RegistryTree {
  RegistryNode roots[kRootCount];
  void Clear();
};

// Lower-cases ASCII letters; other bytes (UTF-8 sequences included) compare exactly.
std::string FoldName(const std::string& name);

// Splits "A\B\C" into its components. Answers false for an empty component (a
// leading, doubled or trailing backslash) or a component longer than 255 bytes.
// An empty or null path gives no components and true.
bool SplitKeyPath(const char* path, std::vector<std::string>* components);

// The current time in FILETIME units.
ULONGLONG RegistryNow();

}  // namespace platform
