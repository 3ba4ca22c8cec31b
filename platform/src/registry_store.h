// Internal: where the registry lives (memory or a shared file) and the one lock that
// guards it. The Reg* functions, COM activation and the filter mappers all reach the
// registry through RegistryStore::Read and RegistryStore::Write.
#pragma once

#include <sys/types.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "registry_tree.h"

namespace platform {

// The process's registry. Owns the tree; `mutex_` guards every field. Callbacks run
// under that lock and must not call back into the registry.
class RegistryStore {
 public:
  using Reader = std::function<LONG(const RegistryTree& tree)>;
  // A change must validate before it modifies anything: when it answers an error the
  // tree must be as it was.
  using Changer = std::function<LONG(RegistryTree& tree, ULONGLONG now)>;

  static RegistryStore& Instance();

  // Runs `read` on the current contents (re-loaded first when another process has
  // replaced the file) and answers its result, or the store's own error.
  LONG Read(const Reader& read);

  // Applies one change and, for a file-backed registry, persists it atomically. Each
  // call is one registry write for counting and failure injection.
  LONG Write(const Changer& change);

  // Binds the registry to a file (null or empty: a fresh, empty in-memory registry).
  LONG UseFile(const char* path);
  // Empties the registry (and its file), without counting as a write.
  LONG Clear();

  ULONG WriteCount();
  void FailWrite(ULONG nth, LONG error);
  void CrashBeforeRename(bool enable);

 private:
  struct FileIdentity {
    bool present = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long mtimeNs = 0;
    bool operator==(const FileIdentity& other) const;
  };

  RegistryStore() = default;
  void InitialiseLocked();
  // Brings `tree_` up to date with the file; `force` re-reads even an unchanged file.
  LONG RefreshLocked(bool force);
  LONG PersistLocked();
  LONG ApplyLocked(const Changer& change, bool counted);

  std::mutex mutex_;
  bool initialised_ = false;  // SP_REGISTRY_FILE consulted
  std::string path_;          // the file's real, absolute path; empty: in memory only
  RegistryTree tree_;
  bool loaded_ = false;   // tree_ reflects the file identified by `identity_`
  bool corrupt_ = false;  // the file at `identity_` failed to parse
  FileIdentity identity_;
  ULONG writeCount_ = 0;
  ULONG failCountdown_ = 0;  // 0: no failure armed
  LONG failError_ = ERROR_ACCESS_DENIED;
  bool crashBeforeRename_ = false;
};

// Resolves a path below a root; null when a component is missing.
RegistryKey* FindKey(RegistryTree& tree, int root, const std::vector<std::string>& path);
const RegistryKey* FindKey(const RegistryTree& tree, int root,
                           const std::vector<std::string>& path);

}  // namespace platform
