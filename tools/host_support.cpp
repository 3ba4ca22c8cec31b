#include "host_support.h"

#include <shlwapi.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "exit_codes.h"

std::string StatusText(HRESULT status) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(status));
  return text;
}

std::basic_string<WCHAR> Widen(const std::string& text) {
  if (text.empty()) return {};
  int length =
      MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
  std::basic_string<WCHAR> wide(length > 0 ? length : 0, WCHAR(0));
  if (length > 0) {
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), &wide[0], length);
  }
  return wide;
}

ComApartment::ComApartment() : initialised(SUCCEEDED(CoInitialize(nullptr))) {}

ComApartment::~ComApartment() {
  CoFreeUnusedLibraries();
  if (initialised) CoUninitialize();
}

uint64_t CheckInputFile(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::file_status status = fs::status(path, error);
  if (error || !fs::exists(status)) {
    throw ToolFailure(kExitFileUnreadable, "no such file: " + path);
  }
  if (!fs::is_regular_file(status)) {
    throw ToolFailure(kExitFileUnreadable, "not a regular file: " + path);
  }
  std::ifstream probe(path, std::ios::binary);
  if (!probe) throw ToolFailure(kExitFileUnreadable, "cannot open " + path + " for reading");
  uint64_t size = fs::file_size(path, error);
  if (error) throw ToolFailure(kExitFileUnreadable, "cannot read the size of " + path);
  if (size == 0) throw ToolFailure(kExitFileEmpty, "the file is empty: " + path);
  return size;
}

ComRef<IStream> OpenFileStream(const std::string& path) {
  ComRef<IStream> stream;
  std::basic_string<WCHAR> wide = Widen(path);
  HRESULT status = SHCreateStreamOnFileEx(wide.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE,
                                          FILE_ATTRIBUTE_NORMAL, FALSE, nullptr, stream.Receive());
  if (FAILED(status) || !stream) {
    throw ToolFailure(
        kExitFileUnreadable,
        "cannot open " + path + " as a stream (SHCreateStreamOnFileEx " + StatusText(status) + ")");
  }
  return stream;
}
