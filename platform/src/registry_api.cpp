// The advapi32 registry functions over the registry store.
//
// An open key handle names a path below a stored root, not a node of the tree: the
// tree is replaced whenever another process changes a file-backed registry, and a
// handle must keep working across that. Every call resolves the path again; a path
// that no longer resolves means the key was deleted (ERROR_KEY_DELETED).
//
// A key opened through HKEY_CLASSES_ROOT is the key that the merged view of the user's
// and the machine's classes (registry_view.h) found when it was opened, the user's or
// the machine's, and stays that key, as on Windows: its values are that key's, and it
// answers ERROR_KEY_DELETED once that key is deleted, whatever the other side holds
// or another process writes there meanwhile. Its subkeys are still looked up, listed,
// made and deleted through the view.
//
// RegOverridePredefKey maps a predefined key to another open key for the whole process:
// the predefined handle then names that key's place, until the mapping is restored.
// Handles opened before keep the place they were opened at.
#include <cstring>
#include <unordered_map>

#include "annotated_mutex.h"
#include "mutex_lock.h"
#include "registry_store.h"
#include "registry_view.h"

namespace platform {
namespace {

const REGSAM kAllAccess = KEY_ALL_ACCESS;

// `root` and `path` name the key itself: a stored root (HKEY_CURRENT_USER or
// HKEY_LOCAL_MACHINE) and the path below it, or kRootClasses with an empty path for
// HKEY_CLASSES_ROOT itself, the view's root. `view` marks a key opened through the view;
// `viewPath` is then its path below HKEY_CLASSES_ROOT, where its subkeys are looked up.
struct OpenKey {
  int root = 0;
  std::vector<std::string> path;
  REGSAM access = kAllAccess;
  bool view = false;
  std::vector<std::string> viewPath;
};

// Handles of opened keys and the predefined keys' overrides. `mutex` guards every
// field; it is never held while the store's lock is taken.
struct HandleTable {
  AnnotatedMutex mutex;
  std::unordered_map<uintptr_t, OpenKey> keys GUARDED_BY(mutex);
  uintptr_t next GUARDED_BY(mutex) = 0x1000;
  bool overridden[kRootCount] GUARDED_BY(mutex) = {};
  OpenKey overrides[kRootCount] GUARDED_BY(mutex);
};

HandleTable& Handles() {
  static HandleTable table;
  return table;
}

int PredefinedRoot(HKEY key) {
  if (key == HKEY_CLASSES_ROOT) return kRootClasses;
  if (key == HKEY_CURRENT_USER) return kRootCurrentUser;
  if (key == HKEY_LOCAL_MACHINE) return kRootLocalMachine;
  return -1;
}

LONG LookUp(HKEY key, OpenKey* out) {
  int root = PredefinedRoot(key);
  HandleTable& table = Handles();
  MutexLock hold(&table.mutex);
  if (root >= 0) {
    if (table.overridden[root]) {
      *out = table.overrides[root];
      return ERROR_SUCCESS;
    }
    *out = OpenKey();
    out->root = root;
    out->view = root == kRootClasses;
    return ERROR_SUCCESS;
  }
  auto found = table.keys.find(reinterpret_cast<uintptr_t>(key));
  if (found == table.keys.end()) return ERROR_INVALID_HANDLE;
  *out = found->second;
  return ERROR_SUCCESS;
}

HKEY NewHandle(const OpenKey& key) {
  HandleTable& table = Handles();
  MutexLock hold(&table.mutex);
  uintptr_t id = table.next;
  table.next += 4;
  table.keys[id] = key;
  return reinterpret_cast<HKEY>(id);
}

REGSAM Granted(REGSAM desired) { return (desired & MAXIMUM_ALLOWED) ? kAllAccess : desired; }

bool Allowed(const OpenKey& key, REGSAM needed) { return (key.access & needed) == needed; }

// Where a subkey of `base` is looked up: through the view for a key opened through it,
// else below the key itself. With no components, `base` itself as the view sees it.
OpenKey Below(const OpenKey& base, const std::vector<std::string>& components) {
  OpenKey sub = base;
  if (base.view) {
    sub.root = kRootClasses;
    sub.path = base.viewPath;
  }
  sub.path.insert(sub.path.end(), components.begin(), components.end());
  sub.viewPath = sub.path;
  return sub;
}

// The key that a handle opened at `sub` (from Below) names: for the view, the key the
// view finds there now, which the handle keeps. Call under the store's lock, with the
// key known to exist.
OpenKey Pinned(const RegistryTree& tree, const OpenKey& sub) {
  OpenKey key = sub;
  if (!sub.view || sub.path.empty()) return key;  // a stored key, or the view's root
  KeyPlace place;
  LocateKey(tree, kRootClasses, sub.path, &place);
  key.root = place.root;
  key.path = place.path;
  return key;
}

// The key a handle names, for its values and as the base of a change; null once deleted.
const RegistryNode* Find(const RegistryTree& tree, const OpenKey& key) {
  return FindViewKey(tree, key.root, key.path);
}

}  // namespace

LONG ResolveKey(HKEY key, int* root, std::vector<std::string>* path) {
  OpenKey resolved;
  LONG status = LookUp(key, &resolved);
  if (status != ERROR_SUCCESS) return status;
  *root = resolved.root;
  *path = resolved.path;
  return ERROR_SUCCESS;
}

}  // namespace platform

using platform::OpenKey;
using platform::RegistryNode;
using platform::RegistryStore;
using platform::RegistryTree;

PLATFORM_API LSTATUS WINAPI RegCreateKeyA(HKEY key, LPCSTR subKey, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  OpenKey base;
  LONG status = platform::LookUp(key, &base);
  if (status != ERROR_SUCCESS) return status;
  std::vector<std::string> components;
  if (!platform::SplitKeyPath(subKey, &components)) return ERROR_INVALID_PARAMETER;
  OpenKey target;
  if (components.empty()) {
    // A new handle on the same key; nothing is written.
    target = base;
    status = RegistryStore::Instance().Read([&](const RegistryTree& tree) -> LONG {
      return platform::Find(tree, base) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
    });
  } else {
    if (!platform::Allowed(base, KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    const OpenKey sub = platform::Below(base, components);
    status = RegistryStore::Instance().Write([&](RegistryTree& tree, ULONGLONG now) -> LONG {
      if (!platform::Find(tree, base)) return ERROR_KEY_DELETED;
      platform::CreateViewKey(tree, sub.root, sub.path, now);
      target = platform::Pinned(tree, sub);
      return ERROR_SUCCESS;
    });
  }
  target.access = platform::kAllAccess;
  if (status == ERROR_SUCCESS) *result = platform::NewHandle(target);
  return status;
}

PLATFORM_API LSTATUS WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM desired,
                                          PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  OpenKey base;
  LONG status = platform::LookUp(key, &base);
  if (status != ERROR_SUCCESS) return status;
  std::vector<std::string> components;
  if (!platform::SplitKeyPath(subKey, &components)) return ERROR_INVALID_PARAMETER;
  const OpenKey sub = platform::Below(base, components);
  OpenKey target;
  status = RegistryStore::Instance().Read([&](const RegistryTree& tree) -> LONG {
    if (!platform::Find(tree, base)) return ERROR_KEY_DELETED;
    if (components.empty()) {
      target = base;
      return ERROR_SUCCESS;
    }
    if (!platform::FindViewKey(tree, sub.root, sub.path)) return ERROR_FILE_NOT_FOUND;
    target = platform::Pinned(tree, sub);
    return ERROR_SUCCESS;
  });
  target.access = platform::Granted(desired);
  if (status == ERROR_SUCCESS) *result = platform::NewHandle(target);
  return status;
}

PLATFORM_API LSTATUS WINAPI RegSetValueA(HKEY key, LPCSTR subKey, DWORD type, LPCSTR data, DWORD) {
  // Like the system's, the length argument is ignored: the string and its terminator
  // are stored.
  if (type != REG_SZ || !data) return ERROR_INVALID_PARAMETER;
  OpenKey base;
  LONG status = platform::LookUp(key, &base);
  if (status != ERROR_SUCCESS) return status;
  std::vector<std::string> components;
  if (!platform::SplitKeyPath(subKey, &components)) return ERROR_INVALID_PARAMETER;
  if (!platform::Allowed(base, components.empty() ? KEY_SET_VALUE : KEY_CREATE_SUB_KEY)) {
    return ERROR_ACCESS_DENIED;
  }
  size_t length = std::strlen(data) + 1;
  const OpenKey sub = platform::Below(base, components);
  return RegistryStore::Instance().Write([&](RegistryTree& tree, ULONGLONG now) -> LONG {
    if (!platform::Find(tree, base)) return ERROR_KEY_DELETED;
    RegistryNode* target = components.empty()
                               ? platform::ChangeViewKey(tree, base.root, base.path, now)
                               : platform::CreateViewKey(tree, sub.root, sub.path, now);
    target->SetValue("", REG_SZ, reinterpret_cast<const BYTE*>(data), length, now);
    return ERROR_SUCCESS;
  });
}

PLATFORM_API LSTATUS WINAPI RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type,
                                           const BYTE* data, DWORD dataLength) {
  if (!data && dataLength != 0) return ERROR_INVALID_PARAMETER;
  OpenKey base;
  LONG status = platform::LookUp(key, &base);
  if (status != ERROR_SUCCESS) return status;
  if (!platform::Allowed(base, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  std::string name = valueName ? valueName : "";
  return RegistryStore::Instance().Write([&](RegistryTree& tree, ULONGLONG now) -> LONG {
    RegistryNode* target = platform::ChangeViewKey(tree, base.root, base.path, now);
    if (!target) return ERROR_KEY_DELETED;
    target->SetValue(name, type, data, dataLength, now);
    return ERROR_SUCCESS;
  });
}

PLATFORM_API LSTATUS WINAPI RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved,
                                             LPDWORD type, LPBYTE data, LPDWORD dataLength) {
  if (reserved || (data && !dataLength)) return ERROR_INVALID_PARAMETER;
  OpenKey base;
  LONG status = platform::LookUp(key, &base);
  if (status != ERROR_SUCCESS) return status;
  if (!platform::Allowed(base, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  std::string name = valueName ? valueName : "";
  return RegistryStore::Instance().Read([&](const RegistryTree& tree) -> LONG {
    const RegistryNode* target = platform::Find(tree, base);
    if (!target) return ERROR_KEY_DELETED;
    const platform::RegistryValue* value = target->Value(name);
    if (!value) return ERROR_FILE_NOT_FOUND;
    if (type) *type = value->type;
    DWORD size = static_cast<DWORD>(value->data.size());
    if (data) {
      if (*dataLength < size) {
        *dataLength = size;
        return ERROR_MORE_DATA;
      }
      if (size) std::memcpy(data, value->data.data(), size);
    }
    if (dataLength) *dataLength = size;
    return ERROR_SUCCESS;
  });
}

PLATFORM_API LSTATUS WINAPI RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength,
                                          LPDWORD reserved, LPSTR className, LPDWORD classLength,
                                          PFILETIME lastWriteTime) {
  if (!name || !nameLength || reserved || (className && !classLength)) {
    return ERROR_INVALID_PARAMETER;
  }
  OpenKey base;
  LONG status = platform::LookUp(key, &base);
  if (status != ERROR_SUCCESS) return status;
  if (!platform::Allowed(base, KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
  const OpenKey listed = platform::Below(base, {});
  return RegistryStore::Instance().Read([&](const RegistryTree& tree) -> LONG {
    if (!platform::Find(tree, base)) return ERROR_KEY_DELETED;
    const std::vector<const RegistryNode*> children =
        platform::ViewSubkeys(tree, listed.root, listed.path);
    if (index >= children.size()) return ERROR_NO_MORE_ITEMS;
    const RegistryNode* child = children[index];
    const std::string& childName = child->name;
    if (childName.size() + 1 > *nameLength) return ERROR_MORE_DATA;
    std::memcpy(name, childName.c_str(), childName.size() + 1);
    *nameLength = static_cast<DWORD>(childName.size());
    if (className) {
      // Keys carry no class text.
      if (*classLength < 1) return ERROR_MORE_DATA;
      className[0] = '\0';
      *classLength = 0;
    }
    if (lastWriteTime) {
      lastWriteTime->dwLowDateTime = static_cast<DWORD>(child->lastWrite);
      lastWriteTime->dwHighDateTime = static_cast<DWORD>(child->lastWrite >> 32);
    }
    return ERROR_SUCCESS;
  });
}

PLATFORM_API LSTATUS WINAPI RegDeleteKeyA(HKEY key, LPCSTR subKey) {
  if (!subKey) return ERROR_INVALID_PARAMETER;
  OpenKey base;
  LONG status = platform::LookUp(key, &base);
  if (status != ERROR_SUCCESS) return status;
  std::vector<std::string> components;
  if (!platform::SplitKeyPath(subKey, &components)) return ERROR_INVALID_PARAMETER;
  const OpenKey target = platform::Below(base, components);
  if (target.path.empty()) return ERROR_ACCESS_DENIED;  // a predefined root
  return RegistryStore::Instance().Write([&](RegistryTree& tree, ULONGLONG now) -> LONG {
    if (!platform::Find(tree, base)) return ERROR_KEY_DELETED;
    return platform::DeleteViewKey(tree, target.root, target.path, now);
  });
}

PLATFORM_API LSTATUS WINAPI RegDeleteValueA(HKEY key, LPCSTR valueName) {
  OpenKey base;
  LONG status = platform::LookUp(key, &base);
  if (status != ERROR_SUCCESS) return status;
  if (!platform::Allowed(base, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  std::string name = valueName ? valueName : "";
  return RegistryStore::Instance().Write([&](RegistryTree& tree, ULONGLONG now) -> LONG {
    const RegistryNode* found = platform::Find(tree, base);
    if (!found) return ERROR_KEY_DELETED;
    if (!found->Value(name)) return ERROR_FILE_NOT_FOUND;
    RegistryNode* target = platform::ChangeViewKey(tree, base.root, base.path, now);
    if (target->values.erase(platform::FoldName(name)) == 0) return ERROR_FILE_NOT_FOUND;
    target->lastWrite = now;
    return ERROR_SUCCESS;
  });
}

PLATFORM_API LSTATUS WINAPI RegCloseKey(HKEY key) {
  if (platform::PredefinedRoot(key) >= 0) return ERROR_SUCCESS;
  platform::HandleTable& table = platform::Handles();
  platform::MutexLock hold(&table.mutex);
  return table.keys.erase(reinterpret_cast<uintptr_t>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

PLATFORM_API LSTATUS WINAPI RegOverridePredefKey(HKEY key, HKEY newKey) {
  const int root = platform::PredefinedRoot(key);
  if (root < 0) return ERROR_INVALID_HANDLE;
  platform::HandleTable& table = platform::Handles();
  platform::MutexLock hold(&table.mutex);
  if (!newKey) {
    table.overridden[root] = false;
    table.overrides[root] = OpenKey();
    return ERROR_SUCCESS;
  }
  // The new key must be an open key, not a predefined one. Its place is copied: the
  // caller may close it afterwards.
  auto found = table.keys.find(reinterpret_cast<uintptr_t>(newKey));
  if (found == table.keys.end()) return ERROR_INVALID_HANDLE;
  table.overrides[root] = found->second;
  table.overridden[root] = true;
  return ERROR_SUCCESS;
}
