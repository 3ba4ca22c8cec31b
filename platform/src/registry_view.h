// Internal: keys as the registry functions see them. HKEY_CURRENT_USER and
// HKEY_LOCAL_MACHINE are stored trees; HKEY_CLASSES_ROOT is stored nowhere: it is the
// merged view of the user's classes (HKEY_CURRENT_USER\Software\Classes) over the
// machine's (HKEY_LOCAL_MACHINE\Software\Classes), as on Windows:
//   - a key of the view is the user's key where the user has one, else the machine's;
//     its values are that key's values;
//   - its subkeys are the union of both sides' subkeys (the user's where both have one);
//   - a change to an existing key (a value, a deletion, a subkey made below it that
//     exists already) goes where the key is; a key that exists on neither side is made
//     in the machine's classes, with any parents it lacks there;
//   - the view's root always exists, even when neither side has a Classes key yet.
// Every function runs under the store's lock (registry_store.h) and is given its tree.
#pragma once

#include <string>
#include <vector>

#include "registry_tree.h"

namespace platform {

// A key's place in the stored trees: a stored root and the path below it.
struct KeyPlace {
  int root = kRootLocalMachine;
  std::vector<std::string> path;
};

// The path of the classes below HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE.
const std::vector<std::string>& ClassesPath();

// Where the key `path` below `root` is stored: for HKEY_CLASSES_ROOT, the user's key when
// it exists, else the machine's. False when the key exists nowhere (the view's root is
// always found, at the machine's classes).
bool LocateKey(const RegistryTree& tree, int root, const std::vector<std::string>& path,
               KeyPlace* place);

// The key for reading; null when it does not exist. The view's root, when neither side
// has a Classes key, is an empty key.
const RegistryNode* FindViewKey(const RegistryTree& tree, int root,
                                const std::vector<std::string>& path);

// The key for a change to it: where LocateKey finds it (the view's root is made in the
// machine's classes when missing); null when it does not exist.
RegistryNode* ChangeViewKey(RegistryTree& tree, int root, const std::vector<std::string>& path,
                            ULONGLONG now);

// The key, made (with its missing parents) where a new key goes when it does not exist.
RegistryNode* CreateViewKey(RegistryTree& tree, int root, const std::vector<std::string>& path,
                            ULONGLONG now);

// The key's subkeys as the view lists them, in case-insensitive alphabetical order.
// Empty when the key does not exist.
std::vector<const RegistryNode*> ViewSubkeys(const RegistryTree& tree, int root,
                                             const std::vector<std::string>& path);

// The place an open key handle names (a predefined key as currently mapped by
// RegOverridePredefKey). Not under the store's lock: call it before Read or Write.
LONG ResolveKey(HKEY key, int* root, std::vector<std::string>* path);

// Deletes the key where LocateKey finds it. ERROR_FILE_NOT_FOUND when it does not exist,
// ERROR_ACCESS_DENIED when it has subkeys of its own or is a root (nothing changes then).
LONG DeleteViewKey(RegistryTree& tree, int root, const std::vector<std::string>& path,
                   ULONGLONG now);

}  // namespace platform
