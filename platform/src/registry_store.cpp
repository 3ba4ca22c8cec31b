// The registry store: in memory, or shared through a file with atomic replacement.
#include "registry_store.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mutex_lock.h"
#include "registry_file_format.h"
#include "registry_test_controls.h"

namespace platform {

namespace {

// A file descriptor closed on scope exit.
class ScopedFd {
 public:
  explicit ScopedFd(int fd) : fd_(fd) {}
  ~ScopedFd() {
    if (fd_ >= 0) close(fd_);
  }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  int Get() const { return fd_; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, std::string* text) {
  text->clear();
  char buffer[16384];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    text->append(buffer, static_cast<size_t>(n));
  }
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// realpath(3) into a string; false when the name does not resolve.
bool RealPath(const std::string& path, std::string* real) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return false;
  real->assign(resolved);
  std::free(resolved);
  return true;
}

// `path` made absolute against the current directory, as written otherwise.
std::string Absolute(const std::string& path) {
  if (path[0] == '/') return path;
  char* cwd = getcwd(nullptr, 0);
  if (!cwd) return path;
  std::string absolute = std::string(cwd) + "/" + path;
  std::free(cwd);
  return absolute;
}

// The file that `path` names, as an absolute path without symbolic links. The registry
// is shared through that file: its lock and temporary files lie beside it and the
// rename replaces it, so a link to it stays a link and every name of the file shares
// one lock, and a later change of the current directory names the same file. A name
// whose file does not exist yet is its folder's real path and the name; a link to a
// file that does not exist yet is followed to where that file will be. When not even
// the folder resolves, the path is only made absolute (nothing can be written there).
std::string ResolveRegistryPath(const std::string& path) {
  std::string name = Absolute(path);
  // As many links as the kernel follows in one name (a loop of links ends there, and
  // opening the name then fails).
  for (int links = 0; links < 40; ++links) {
    std::string real;
    if (RealPath(name, &real)) return real;
    std::string folder;
    if (!RealPath(DirectoryOf(name), &folder)) return name;
    std::string joined = (folder == "/" ? "" : folder) + name.substr(name.rfind('/'));
    char target[4096];
    ssize_t length = readlink(joined.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof target) return joined;
    std::string next(target, static_cast<size_t>(length));
    name = next[0] == '/' ? next : folder + "/" + next;
  }
  return name;
}

}  // namespace

bool RegistryStore::FileIdentity::operator==(const FileIdentity& other) const {
  return present == other.present && device == other.device && inode == other.inode &&
         size == other.size && mtimeNs == other.mtimeNs;
}

RegistryStore& RegistryStore::Instance() {
  static RegistryStore store;
  return store;
}

void RegistryStore::InitialiseLocked() {
  if (initialised_) return;
  initialised_ = true;
  const char* env = std::getenv("SP_REGISTRY_FILE");
  if (!env || !*env) return;
  path_ = ResolveRegistryPath(env);
}

LONG RegistryStore::RefreshLocked(bool force) {
  if (path_.empty()) return ERROR_SUCCESS;
  ScopedFd fd(open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  FileIdentity identity;
  if (fd.Get() < 0) {
    if (errno != ENOENT) {
      std::fprintf(stderr, "platform registry: cannot open %s: %s\n", path_.c_str(),
                   std::strerror(errno));
      return ERROR_CANTOPEN;
    }
  } else {
    struct stat info;
    if (fstat(fd.Get(), &info) != 0) return ERROR_CANTREAD;
    identity.present = true;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.size = info.st_size;
    identity.mtimeNs =
        static_cast<long long>(info.st_mtim.tv_sec) * 1000000000ll + info.st_mtim.tv_nsec;
  }
  if (!force && loaded_ && identity == identity_) {
    return corrupt_ ? ERROR_REGISTRY_CORRUPT : ERROR_SUCCESS;
  }
  std::string text;
  if (identity.present && !ReadAll(fd.Get(), &text)) {
    loaded_ = false;
    return ERROR_CANTREAD;
  }
  std::string error;
  bool wasCorrupt = corrupt_ && identity == identity_;
  identity_ = identity;
  loaded_ = true;
  if (text.empty()) {
    tree_.Clear();
    corrupt_ = false;
    return ERROR_SUCCESS;
  }
  if (!ParseRegistry(text, &tree_, &error)) {
    tree_.Clear();
    corrupt_ = true;
    if (!wasCorrupt) {
      std::fprintf(stderr,
                   "platform registry: %s is damaged (%s); refusing to use it. Repair or remove "
                   "the file, or point SP_REGISTRY_FILE elsewhere.\n",
                   path_.c_str(), error.c_str());
    }
    return ERROR_REGISTRY_CORRUPT;
  }
  corrupt_ = false;
  return ERROR_SUCCESS;
}

LONG RegistryStore::PersistLocked() {
  std::string text = SerializeRegistry(tree_);
  std::string temp = path_ + ".tmp";
  // Writers take turns under the lock file, so whatever has this name is not another
  // write in progress: a crashed writer's leftover, or something put there (a symbolic
  // link to another file, say). It goes first (unlink removes a link, never what it
  // points to), and the file is made afresh: with O_EXCL | O_NOFOLLOW the open neither
  // follows a link nor opens an existing file, so only a file of our own is written.
  unlink(temp.c_str());
  ScopedFd fd(open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (fd.Get() < 0) {
    std::fprintf(stderr, "platform registry: cannot write %s: %s\n", temp.c_str(),
                 std::strerror(errno));
    return ERROR_CANTWRITE;
  }
  struct stat info;
  if (!WriteAll(fd.Get(), text) || fsync(fd.Get()) != 0 || fstat(fd.Get(), &info) != 0) {
    std::fprintf(stderr, "platform registry: cannot write %s: %s\n", temp.c_str(),
                 std::strerror(errno));
    unlink(temp.c_str());
    return ERROR_CANTWRITE;
  }
  close(fd.Release());
  if (crashBeforeRename_) _exit(PLATFORM_REGISTRY_CRASH_EXIT_CODE);
  if (rename(temp.c_str(), path_.c_str()) != 0) {
    std::fprintf(stderr, "platform registry: cannot replace %s: %s\n", path_.c_str(),
                 std::strerror(errno));
    unlink(temp.c_str());
    return ERROR_CANTWRITE;
  }
  // Make the rename itself durable.
  ScopedFd dir(open(DirectoryOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() >= 0) fsync(dir.Get());
  identity_.present = true;
  identity_.device = info.st_dev;
  identity_.inode = info.st_ino;
  identity_.size = info.st_size;
  identity_.mtimeNs =
      static_cast<long long>(info.st_mtim.tv_sec) * 1000000000ll + info.st_mtim.tv_nsec;
  return ERROR_SUCCESS;
}

LONG RegistryStore::ApplyLocked(const Changer& change, bool counted) {
  InitialiseLocked();
  if (counted) {
    ++writeCount_;
    if (failCountdown_ != 0 && --failCountdown_ == 0) return failError_;
  }
  if (path_.empty()) return change(tree_, RegistryNow());

  std::string lockPath = path_ + ".lock";
  ScopedFd lockFd(open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (lockFd.Get() < 0) {
    std::fprintf(stderr, "platform registry: cannot open lock file %s: %s\n", lockPath.c_str(),
                 std::strerror(errno));
    return ERROR_CANTOPEN;
  }
  while (flock(lockFd.Get(), LOCK_EX) != 0) {
    if (errno != EINTR) return ERROR_CANTOPEN;
  }
  // Another process may have replaced the file since we last looked: apply the change
  // to what is there now. The lock is released when lockFd closes.
  LONG status = RefreshLocked(true);
  if (status != ERROR_SUCCESS) return status;
  status = change(tree_, RegistryNow());
  if (status != ERROR_SUCCESS) return status;
  status = PersistLocked();
  if (status != ERROR_SUCCESS) loaded_ = false;  // the tree is ahead of the file: re-read
  return status;
}

LONG RegistryStore::Read(const Reader& read) {
  MutexLock hold(&mutex_);
  InitialiseLocked();
  LONG status = RefreshLocked(false);
  if (status != ERROR_SUCCESS) return status;
  return read(tree_);
}

LONG RegistryStore::Write(const Changer& change) {
  MutexLock hold(&mutex_);
  return ApplyLocked(change, true);
}

LONG RegistryStore::UseFile(const char* path) {
  MutexLock hold(&mutex_);
  initialised_ = true;
  path_ = path && *path ? ResolveRegistryPath(path) : "";
  tree_.Clear();
  loaded_ = false;
  corrupt_ = false;
  identity_ = FileIdentity();
  return RefreshLocked(true);
}

LONG RegistryStore::Clear() {
  MutexLock hold(&mutex_);
  return ApplyLocked(
      [](RegistryTree& tree, ULONGLONG) {
        tree.Clear();
        return static_cast<LONG>(ERROR_SUCCESS);
      },
      false);
}

ULONG RegistryStore::WriteCount() {
  MutexLock hold(&mutex_);
  return writeCount_;
}

void RegistryStore::FailWrite(ULONG nth, LONG error) {
  MutexLock hold(&mutex_);
  failCountdown_ = nth;
  failError_ = error;
}

void RegistryStore::CrashBeforeRename(bool enable) {
  MutexLock hold(&mutex_);
  crashBeforeRename_ = enable;
}

RegistryNode* FindKey(RegistryTree& tree, int root, const std::vector<std::string>& path) {
  RegistryNode* key = &tree.roots[root];
  for (const std::string& component : path) {
    key = key->Child(component);
    if (!key) return nullptr;
  }
  return key;
}

const RegistryNode* FindKey(const RegistryTree& tree, int root,
                            const std::vector<std::string>& path) {
  return FindKey(const_cast<RegistryTree&>(tree), root, path);
}

}  // namespace platform

PLATFORM_API LONG WINAPI PlatformRegistryUseFile(LPCSTR path) {
  return platform::RegistryStore::Instance().UseFile(path);
}

PLATFORM_API LONG WINAPI PlatformRegistryClear(void) {
  return platform::RegistryStore::Instance().Clear();
}

PLATFORM_API ULONG WINAPI PlatformRegistryWriteCount(void) {
  return platform::RegistryStore::Instance().WriteCount();
}

PLATFORM_API void WINAPI PlatformRegistryFailWrite(ULONG nth, LONG error) {
  platform::RegistryStore::Instance().FailWrite(nth, error);
}

PLATFORM_API void WINAPI PlatformRegistryCrashBeforeRename(BOOL enable) {
  platform::RegistryStore::Instance().CrashBeforeRename(enable != FALSE);
}
