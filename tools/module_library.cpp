#include "module_library.h"

#include <filesystem>
#include <system_error>

#ifndef _WIN32
#include <dlfcn.h>
#endif

#include "exit_codes.h"
#include "host_support.h"

namespace streampull_tool {

namespace {

// What the loader said about the last load that failed on this thread.
std::string LoaderMessage() {
#ifdef _WIN32
  return Win32ErrorText(GetLastError());
#else
  // The platform's LoadLibraryA is dlopen, which leaves its reason for dlerror.
  const char* text = dlerror();
  return text ? text : Win32ErrorText(GetLastError());
#endif
}

}  // namespace

ModuleLibrary::ModuleLibrary(const std::string& given, const std::string& role) : role(role) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(FilePath(given), error);
  path = error ? given : FileName(absolute);
  if (!std::filesystem::exists(FilePath(path), error)) {
    throw ToolFailure(kExitModuleNotLoaded, role + " not found: " + path);
  }
#ifdef _WIN32
  module = LoadLibraryW(Widen(path).c_str());
#else
  module = LoadLibraryA(path.c_str());
#endif
  if (!module) {
    throw ToolFailure(kExitModuleNotLoaded,
                      "the " + role + " " + path + " does not load: " + LoaderMessage());
  }
}

ModuleLibrary::~ModuleLibrary() {
  if (module) FreeLibrary(module);
}

void ModuleLibrary::ThrowMissingExport(const char* name) const {
  throw ToolFailure(kExitModuleNotLoaded,
                    "not a COM server module: the " + role + " " + path + " exports no " + name);
}

}  // namespace streampull_tool
