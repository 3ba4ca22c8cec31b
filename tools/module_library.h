// ModuleLibrary: the module file loaded with LoadLibrary, as an application that is
// handed a module path loads it, and the addresses of its exports. A module that does
// not load is reported with the loader's own words (dlerror on Linux, the system's text
// of GetLastError on Windows, where the name goes through LoadLibraryW).
// Owns the module handle (FreeLibrary on destruction). Not thread-safe.
#pragma once

#include <windows.h>

#include <string>

namespace streampull_tool {

class ModuleLibrary {
 public:
  // Loads the module at `path` (UTF-8; made absolute first, so that the module's own
  // file name, which it writes into the registry, is a full path). Throws
  // ToolFailure(kExitModuleNotLoaded) when it does not load; `role` names the module in
  // that message ("module", "registered module").
  explicit ModuleLibrary(const std::string& path, const std::string& role = "module");
  ~ModuleLibrary();
  ModuleLibrary(const ModuleLibrary&) = delete;
  ModuleLibrary& operator=(const ModuleLibrary&) = delete;

  const std::string& Path() const { return path; }

  // The export `name` as a function pointer of type Function, or null.
  template <typename Function>
  Function Export(const char* name) const {
    FARPROC address = GetProcAddress(module, name);
    if (!address) return nullptr;
    // Through a plain function pointer type: FARPROC is an object pointer on Linux and
    // a function pointer of another signature on Windows.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
  }

  // Like Export, but throws ToolFailure(kExitModuleNotLoaded) naming the missing export.
  template <typename Function>
  Function RequireExport(const char* name) const {
    Function function = Export<Function>(name);
    if (!function) ThrowMissingExport(name);
    return function;
  }

 private:
  [[noreturn]] void ThrowMissingExport(const char* name) const;

  std::string path;
  std::string role;
  HMODULE module = nullptr;
};

}  // namespace streampull_tool
