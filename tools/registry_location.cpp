/*
 * Chooses and checks the registry the tool's commands use. On Linux, Resolve picks the file from
 * the option, the environment variable or the XDG data folder; Use checks that file, creates its
 * folder when writing to the per-user default, and hands the path to the platform's registry. On
 * Windows, Resolve gives an empty location, Describe a fixed text, and Use does nothing. Resolve
 * comes before Use, and Use before any registry query.
 */
#include "registry_location.h"

#include <windows.h>

#include "exit_codes.h"

#ifndef _WIN32
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "registry_test_controls.h"
#include "status_text.h"
#endif

namespace streampull_tool {

#ifndef _WIN32

namespace {

std::string Absolute(const std::string& path) {
  // A relative path is joined to the working folder, so "r.txt" in /home/a gives /home/a/r.txt; it
  // stays relative when the working folder cannot be read.
  if (path.empty() || path[0] == '/') return path;
  char cwd[4096];
  return getcwd(cwd, sizeof(cwd)) ? std::string(cwd) + "/" + path : path;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  // "r.txt" gives ".", "/r.txt" gives "/" and "/a/b" gives "/a".
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

[[noreturn]] void Unusable(const std::string& message) {
  throw ToolFailure(kExitRegistryUnusable, message);
}

// mkdir -p with mode 0700 for each folder it creates.
void MakeFolders(const std::string& folder) {
  struct stat info;
  // An existing path must be a folder; nothing is created then.
  if (stat(folder.c_str(), &info) == 0) {
    if (!S_ISDIR(info.st_mode)) Unusable("cannot use " + folder + " as a folder: it is a file");
    return;
  }
  // Parents are made first, with the recursion stopping at the root or the working folder.
  if (folder != "/" && folder != ".") MakeFolders(FolderOf(folder));
  // EEXIST is accepted for a folder that appears between the stat and the mkdir.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    Unusable("cannot create the folder " + folder +
             " for the registry file: " + std::strerror(errno));
  }
}

}  // namespace

RegistryLocation RegistryLocation::Resolve(const std::string& option) {
  RegistryLocation location;
  const char* fromEnvironment = std::getenv("SP_REGISTRY_FILE");
  // The option wins over the environment, and an empty environment value counts as unset.
  if (!option.empty()) {
    location.file = Absolute(option);
    location.origin = "--registry";
  } else if (fromEnvironment && *fromEnvironment) {
    location.file = Absolute(fromEnvironment);
    location.origin = "SP_REGISTRY_FILE";
  } else {
    // The XDG base directory rules: a relative XDG_DATA_HOME is ignored.
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (data && data[0] == '/') {
      location.file = std::string(data) + "/streampull/registry.txt";
    } else if (home && home[0] == '/') {
      location.file = std::string(home) + "/.local/share/streampull/registry.txt";
    } else {
      Unusable(
          "no registry file: neither XDG_DATA_HOME nor HOME is set to an absolute path (name "
          "a file with --registry FILE)");
    }
  }
  return location;
}

std::string RegistryLocation::Describe() const {
  return file + (origin.empty() ? " (the per-user default)" : " (from " + origin + ")");
}

void RegistryLocation::Use(RegistryAccess access) const {
  struct stat info;
  if (stat(file.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) Unusable("the registry file " + file + " is a folder");
    if (!S_ISREG(info.st_mode)) Unusable("the registry file " + file + " is not a regular file");
    // The file is opened only to prove it is readable, then closed at once.
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Unusable("the registry file " + file + " cannot be read: " + std::strerror(errno));
    close(fd);
  } else if (errno != ENOENT) {
    Unusable("the registry file " + file + " cannot be used: " + std::strerror(errno));
  } else if (access == RegistryAccess::kWrite) {
    const std::string folder = FolderOf(file);
    // Only the per-user default gets its folders created; a file named by option or environment
    // must already have its folder.
    if (origin.empty()) {
      MakeFolders(folder);
    } else if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      Unusable("the folder of the registry file " + file + " does not exist");
    }
  }
  LONG status = PlatformRegistryUseFile(file.c_str());
  // A damaged file gets its own message, so the user is told to repair, remove or replace it.
  if (status == ERROR_REGISTRY_CORRUPT) {
    Unusable("the registry file " + file +
             " is damaged and is not used (repair or remove it, or name another with "
             "--registry FILE)");
  }
  if (status != ERROR_SUCCESS) {
    Unusable("the registry file " + file + " cannot be used: " + Win32ErrorText(status));
  }
}

#else

RegistryLocation RegistryLocation::Resolve(const std::string&) { return RegistryLocation(); }

std::string RegistryLocation::Describe() const {
  return "the Windows registry (HKEY_CLASSES_ROOT)";
}

void RegistryLocation::Use(RegistryAccess) const {}

#endif

}  // namespace streampull_tool
