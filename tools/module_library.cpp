#include "module_library.h"

#include <filesystem>
#include <system_error>

#include "exit_codes.h"

ModuleLibrary::ModuleLibrary(const std::string& given) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(given, error);
  path = error ? given : absolute.string();
  if (!std::filesystem::exists(path, error)) {
    throw ToolFailure(kExitModuleNotLoaded, "module not found: " + path);
  }
  module = LoadLibraryA(path.c_str());
  if (!module) {
    throw ToolFailure(kExitModuleNotLoaded, "the module does not load: " + path + " (error " +
                                                std::to_string(GetLastError()) + ")");
  }
}

ModuleLibrary::~ModuleLibrary() {
  if (module) FreeLibrary(module);
}

void ModuleLibrary::ThrowMissingExport(const char* name) const {
  throw ToolFailure(kExitModuleNotLoaded,
                    "not a COM server module: " + path + " exports no " + name);
}
