// RegistryLocation: which registry the tool's commands use, and pointing the process's
// registry at it.
//
// On Windows it is the system registry. On Linux the platform keeps the registry in a
// file shared by every process that names it; the tool names, in this order, the file
// given with --registry FILE, the file in the environment variable SP_REGISTRY_FILE, or
// the per-user file $XDG_DATA_HOME/streampull/registry.txt (XDG_DATA_HOME unset or not
// an absolute path: ~/.local/share/streampull/registry.txt). So a registration made by
// one run of the tool is there for the next, as on Windows.
// A plain value; Use() changes process-wide state (the platform's registry binding).
#pragma once

#include <string>

namespace streampull_tool {

// What a command does with the registry: reads it, or also writes it.
enum class RegistryAccess { kRead, kWrite };

class RegistryLocation {
 public:
  // Resolves the location; `option` is the --registry value (empty when not given).
  // Throws ToolFailure(kExitRegistryUnusable) when no file can be named (Linux,
  // neither XDG_DATA_HOME nor HOME set).
  static RegistryLocation Resolve(const std::string& option);

  // The file (absolute; empty on Windows).
  const std::string& File() const { return file; }
  // For messages: "/home/me/.local/share/streampull/registry.txt (the per-user
  // default)", "... (from --registry)", "the Windows registry (HKEY_CLASSES_ROOT)".
  std::string Describe() const;

  // Points the process's registry at the file after checking that it can be used: a
  // missing file is an empty registry; for kWrite the per-user folder is created (mode
  // 0700) when missing, and a named file's folder must exist. Throws
  // ToolFailure(kExitRegistryUnusable) naming the file and the problem (a folder, not
  // readable, damaged). Does nothing on Windows.
  void Use(RegistryAccess access) const;

 private:
  std::string file;
  std::string origin;  // "--registry", "SP_REGISTRY_FILE" or "" (the per-user default)
};

}  // namespace streampull_tool
