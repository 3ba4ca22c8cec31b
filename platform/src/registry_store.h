// Internal: where the registry lives (memory or a shared file) and the one lock that
// guards it. The Reg* functions, COM activation and the filter mappers all reach the
// registry through RegistryStore::Read and RegistryStore::Write.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "annotated_mutex.h"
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
  LONG Read(const Reader& read) EXCLUDES(mutex_);

  // Applies one change and, for a file-backed registry, persists it atomically. Each
  // call is one registry write for counting and failure injection.
  LONG Write(const Changer& change) EXCLUDES(mutex_);

  // Binds the registry to a file (null or empty: a fresh, empty in-memory registry).
  LONG UseFile(const char* path) EXCLUDES(mutex_);
  // Empties the registry (and its file), without counting as a write.
  LONG Clear() EXCLUDES(mutex_);

  ULONG WriteCount() EXCLUDES(mutex_);
  void FailWrite(ULONG nth, LONG error) EXCLUDES(mutex_);
  void CrashBeforeRename(bool enable) EXCLUDES(mutex_);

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
  void InitialiseLocked() REQUIRES(mutex_);
  // Brings `tree_` up to date with the file; `force` re-reads even an unchanged file.
  LONG RefreshLocked(bool force) REQUIRES(mutex_);
  LONG PersistLocked() REQUIRES(mutex_);
  LONG ApplyLocked(const Changer& change, bool counted) REQUIRES(mutex_);

  AnnotatedMutex mutex_;
  bool initialised_ GUARDED_BY(mutex_) = false;  // SP_REGISTRY_FILE consulted
  // The file's real, absolute path; empty: in memory only.
  std::string path_ GUARDED_BY(mutex_);
  RegistryTree tree_ GUARDED_BY(mutex_);
  bool loaded_ GUARDED_BY(mutex_) = false;   // tree_ reflects the file identified by `identity_`
  bool corrupt_ GUARDED_BY(mutex_) = false;  // the file at `identity_` failed to parse
  FileIdentity identity_ GUARDED_BY(mutex_);
  ULONG writeCount_ GUARDED_BY(mutex_) = 0;
  ULONG failCountdown_ GUARDED_BY(mutex_) = 0;  // 0: no failure armed
  LONG failError_ GUARDED_BY(mutex_) = ERROR_ACCESS_DENIED;
  bool crashBeforeRename_ GUARDED_BY(mutex_) = false;
};

// Resolves a path below a root; null when a component is missing.
RegistryNode* FindKey(RegistryTree& tree, int root, const std::vector<std::string>& path);
const RegistryNode* FindKey(const RegistryTree& tree, int root,
                            const std::vector<std::string>& path);

}  // namespace platform
