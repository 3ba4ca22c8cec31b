/*
 * Prints the tool's build-defined version, the registry location in use, and the module registered
 * for the filter, described by file path and version resource without loading it. A ToolFailure
 * during the registry lookup becomes an "unknown:" module line instead of ending the command, so
 * whenever RunVersion returns, it returns kExitOk.
 */
#include "version_command.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "exit_codes.h"
#include "host_support.h"
#include "registration_command.h"

#ifndef SP_PROJECT_VERSION
#error "SP_PROJECT_VERSION (the project's version) must be defined by the build"
#endif

namespace streampull_tool {

namespace {

// The file version in the module's version resource, or what stands in its place.
std::string ModuleVersion(const std::string& file) {
#ifdef _WIN32
  std::basic_string<WCHAR> wide = Widen(file);
  DWORD ignored = 0;
  // A size of 0 means the file has no version resource or could not be read; it is checked first
  // in the condition below, before the empty vector is used.
  DWORD size = GetFileVersionInfoSizeW(wide.c_str(), &ignored);
  std::vector<BYTE> data(size);
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  // The root query "\\" yields the VS_FIXEDFILEINFO block, and `length` is checked so that a short
  // block is never read.
  if (size == 0 || !GetFileVersionInfoW(wide.c_str(), 0, size, data.data()) ||
      !VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) || !info ||
      length < sizeof(VS_FIXEDFILEINFO)) {
    return "no version resource";
  }
  char text[64];
  std::snprintf(text, sizeof(text), "version %u.%u.%u.%u",
                static_cast<unsigned>(HIWORD(info->dwFileVersionMS)),
                static_cast<unsigned>(LOWORD(info->dwFileVersionMS)),
                static_cast<unsigned>(HIWORD(info->dwFileVersionLS)),
                static_cast<unsigned>(LOWORD(info->dwFileVersionLS)));
  return text;
#else
  (void)file;
  return "no version resource (modules built for Linux carry none)";
#endif
}

}  // namespace

int RunVersion(const RegistryLocation& registry) {
  std::printf("streampull %s\n", SP_PROJECT_VERSION);
  std::printf("registry: %s\n", registry.Describe().c_str());
  std::string module;
  try {
    // Use with kRead precedes the lookup; a ToolFailure from either call lands in the catch below.
    registry.Use(RegistryAccess::kRead);
    const std::string file = RegisteredServer();
    // The error_code overload of exists does not throw; on error it returns false, so an
    // unreadable path is reported as a missing file.
    std::error_code error;
    if (file.empty()) {
      module = "not registered";
    } else if (!std::filesystem::exists(FilePath(file), error)) {
      module = file + " (registered, but the file does not exist)";
    } else {
      module = file + ", " + ModuleVersion(file);
    }
  } catch (const ToolFailure& failure) {
    module = std::string("unknown: ") + failure.what();
  }
  std::printf("module:   %s\n", module.c_str());
  return kExitOk;
}

}  // namespace streampull_tool
