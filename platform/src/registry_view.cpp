// Keys as the registry functions see them: the stored trees, and HKEY_CLASSES_ROOT as
// the user's classes merged over the machine's.
#include "registry_view.h"

#include <map>

#include "registry_store.h"

namespace platform {

namespace {

// A copy of `head` with `tail` appended; neither argument changes.
std::vector<std::string> Joined(const std::vector<std::string>& head,
                                const std::vector<std::string>& tail) {
  std::vector<std::string> path(head);
  path.insert(path.end(), tail.begin(), tail.end());
  return path;
}

KeyPlace Place(int root, std::vector<std::string> path) {
  KeyPlace place;
  place.root = root;
  place.path = std::move(path);
  return place;
}

}  // namespace

const std::vector<std::string>& ClassesPath() {
  static const std::vector<std::string> path = {"Software", "Classes"};
  return path;
}

bool LocateKey(const RegistryTree& tree, int root, const std::vector<std::string>& path,
               KeyPlace* place) {
  // Other roots are stored as named: the place is the path itself, and the result is whether that
  // key exists.
  if (root != kRootClasses) {
    *place = Place(root, path);
    return FindKey(tree, root, path) != nullptr;
  }
  // {"CLSID"} becomes {"Software", "Classes", "CLSID"}, looked up on each side.
  const std::vector<std::string> stored = Joined(ClassesPath(), path);
  // The user's key first: a key of the user's classes hides the machine's of that name.
  if (FindKey(tree, kRootCurrentUser, stored)) {
    *place = Place(kRootCurrentUser, stored);
    return true;
  }
  *place = Place(kRootLocalMachine, stored);
  // A key on neither side is placed in the machine's classes; the empty path (the view's root)
  // counts as found even when the machine has no Classes key.
  return FindKey(tree, kRootLocalMachine, stored) != nullptr || path.empty();
}

const RegistryNode* FindViewKey(const RegistryTree& tree, int root,
                                const std::vector<std::string>& path) {
  // Shared, empty and never modified: it stands for the view's root when neither side holds a
  // Classes key.
  static const RegistryNode emptyRoot;
  KeyPlace place;
  if (!LocateKey(tree, root, path, &place)) return nullptr;
  const RegistryNode* key = FindKey(tree, place.root, place.path);
  return key ? key : &emptyRoot;
}

RegistryNode* ChangeViewKey(RegistryTree& tree, int root, const std::vector<std::string>& path,
                            ULONGLONG now) {
  KeyPlace place;
  // LocateKey answers true only for an existing key or the view's root, so the ChildOrNew walk
  // below finds existing nodes, except that it makes Software\Classes under the machine root for
  // the root case.
  if (!LocateKey(tree, root, path, &place)) return nullptr;
  RegistryNode* key = &tree.roots[place.root];
  for (const std::string& name : place.path) key = key->ChildOrNew(name, now);
  return key;
}

RegistryNode* CreateViewKey(RegistryTree& tree, int root, const std::vector<std::string>& path,
                            ULONGLONG now) {
  KeyPlace place;
  // A new key of the view goes to the machine's classes, which LocateKey names for a
  // key that exists nowhere.
  LocateKey(tree, root, path, &place);
  RegistryNode* key = &tree.roots[place.root];
  for (const std::string& name : place.path) key = key->ChildOrNew(name, now);
  return key;
}

std::vector<const RegistryNode*> ViewSubkeys(const RegistryTree& tree, int root,
                                             const std::vector<std::string>& path) {
  std::vector<const RegistryNode*> subkeys;
  if (root != kRootClasses) {
    const RegistryNode* key = FindKey(tree, root, path);
    if (key) {
      for (const auto& entry : key->children) subkeys.push_back(entry.second.get());
    }
    return subkeys;
  }
  // The view's root always passes this test; any other key must exist on one side.
  if (!FindViewKey(tree, root, path)) return subkeys;
  const std::vector<std::string> stored = Joined(ClassesPath(), path);
  // Both sides are ordered by folded name; the user's entry is taken where both have one.
  std::map<std::string, const RegistryNode*> merged;
  // The machine's side is filled first, so the user's entry overwrites it on a shared folded name.
  // With machine {a, B} and user {b}, the list is a from the machine and b from the user.
  for (int side : {kRootLocalMachine, kRootCurrentUser}) {
    const RegistryNode* key = FindKey(tree, side, stored);
    if (!key) continue;
    for (const auto& entry : key->children) merged[entry.first] = entry.second.get();
  }
  for (const auto& entry : merged) subkeys.push_back(entry.second);
  return subkeys;
}

LONG DeleteViewKey(RegistryTree& tree, int root, const std::vector<std::string>& path,
                   ULONGLONG now) {
  // An empty path names a root, which is never deleted.
  if (path.empty()) return ERROR_ACCESS_DENIED;
  KeyPlace place;
  if (!LocateKey(tree, root, path, &place)) return ERROR_FILE_NOT_FOUND;
  RegistryNode* parent =
      FindKey(tree, place.root, std::vector<std::string>(place.path.begin(), place.path.end() - 1));
  RegistryNode* victim = parent ? parent->Child(place.path.back()) : nullptr;
  if (!victim) return ERROR_FILE_NOT_FOUND;
  // Only subkeys block the deletion; values go along with the key's node.
  if (!victim->children.empty()) return ERROR_ACCESS_DENIED;
  parent->children.erase(FoldName(place.path.back()));
  parent->lastWrite = now;
  return ERROR_SUCCESS;
}

}  // namespace platform
