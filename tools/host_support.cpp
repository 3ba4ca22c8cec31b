/*
 * Provides the tool's platform helpers: UTF-8 and UTF-16 conversion, each done as a sizing call
 * followed by a converting call into a string of exactly that size; file names and files opened
 * through the wide calls on Windows; input checks and an IStream over a file that throw
 * ToolFailure with their exit codes; checked writes to standard output; and the COM apartment
 * guard. A conversion the system cannot size gives an empty string rather than an error.
 */
#include "host_support.h"

#include <shlwapi.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "exit_codes.h"

namespace streampull_tool {

std::basic_string<WCHAR> Widen(const std::string& text) {
  if (text.empty()) return {};
  // The first call has no output buffer and returns the UTF-16 units needed, e.g. 1 for the two
  // bytes of "é"; zero means failure, and then the result is empty. The length is passed
  // explicitly, so no terminator is counted or written.
  int length =
      MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
  std::basic_string<WCHAR> wide(length > 0 ? length : 0, WCHAR(0));
  if (length > 0) {
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &wide[0], length);
  }
  return wide;
}

std::string Narrow(const WCHAR* text, size_t length) {
  if (length == 0) return {};
  // As in Widen: a sizing call in bytes first, then the conversion into a string of exactly that
  // size; zero gives an empty string.
  int size =
      WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string narrow(size > 0 ? size : 0, '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), &narrow[0], size, nullptr,
                        nullptr);
  }
  return narrow;
}

std::string Narrow(const std::basic_string<WCHAR>& text) {
  return Narrow(text.data(), text.size());
}

std::string GuidText(REFGUID guid) {
  OLECHAR wide[40] = {};
  // StringFromGUID2 counts the terminating null, 39 for a braced GUID, so one is dropped; zero, a
  // buffer too small, gives an empty string.
  int length = StringFromGUID2(guid, wide, 40);
  return length > 1 ? Narrow(wide, static_cast<size_t>(length - 1)) : std::string();
}

std::filesystem::path FilePath(const std::string& name) {
#ifdef _WIN32
  std::basic_string<WCHAR> wide = Widen(name);
  return std::filesystem::path(std::wstring(wide.begin(), wide.end()));
#else
  return std::filesystem::path(name);
#endif
}

std::string FileName(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::wstring& wide = path.native();
  return Narrow(std::basic_string<WCHAR>(wide.begin(), wide.end()));
#else
  return path.native();
#endif
}

UniqueFile OpenFile(const std::string& name, const char* mode) {
#ifdef _WIN32
  std::basic_string<WCHAR> wideMode = Widen(mode);
  // The temporary from Widen(name) lives to the end of the full expression, so its c_str() stays
  // valid throughout the _wfopen call.
  return UniqueFile(_wfopen(reinterpret_cast<const wchar_t*>(Widen(name).c_str()),
                            reinterpret_cast<const wchar_t*>(wideMode.c_str())));
#else
  return UniqueFile(std::fopen(name.c_str(), mode));
#endif
}

// Both S_OK and S_FALSE are success codes and are balanced by CoUninitialize; a failed call, such
// as RPC_E_CHANGED_MODE, is never undone.
ComApartment::ComApartment() : initialised(SUCCEEDED(CoInitialize(nullptr))) {}

ComApartment::~ComApartment() {
  // Runs while COM is still initialised on the thread, before CoUninitialize.
  CoFreeUnusedLibraries();
  if (initialised) CoUninitialize();
}

uint64_t CheckInputFile(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path file = FilePath(path);
  // The error_code overload does not throw; an error and a missing file are both reported as no
  // such file.
  fs::file_status status = fs::status(file, error);
  if (error || !fs::exists(status)) {
    throw ToolFailure(kExitFileUnreadable, "no such file: " + path);
  }
  if (!fs::is_regular_file(status)) {
    throw ToolFailure(kExitFileUnreadable, "not a regular file: " + path);
  }
  // The UniqueFile temporary is closed again at the end of the condition; the open only proves the
  // file can be read, and errno from a failed open supplies the reason.
  if (!OpenFile(path, "rb")) {
    throw ToolFailure(kExitFileUnreadable,
                      "cannot open " + path + " for reading: " + std::strerror(errno));
  }
  uint64_t size = fs::file_size(file, error);
  if (error) throw ToolFailure(kExitFileUnreadable, "cannot read the size of " + path);
  // Checked last, so a missing or unreadable file is never reported as empty.
  if (size == 0) throw ToolFailure(kExitFileEmpty, "the file is empty: " + path);
  return size;
}

ComPtr<IStream> OpenFileStream(const std::string& path) {
  ComPtr<IStream> stream;
  std::basic_string<WCHAR> wide = Widen(path);
  HRESULT status =
      SHCreateStreamOnFileEx(wide.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE, FILE_ATTRIBUTE_NORMAL,
                             /*fCreate=*/FALSE, nullptr, stream.Receive());
  if (FAILED(status) || !stream) {
    throw ToolFailure(kExitFileUnreadable, "cannot open " + path +
                                               " as a stream: SHCreateStreamOnFileEx answered " +
                                               StatusText(status));
  }
  return stream;
}

void WriteOut(const std::string& text) {
  // The flush belongs to the check, so output that stdio only buffered but could not deliver also
  // throws.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || !FlushOut()) {
    throw OutputFailure(std::string("cannot write to standard output: ") + std::strerror(errno));
  }
}

bool FlushOut() { return std::fflush(stdout) == 0 && !std::ferror(stdout); }

void ReportError(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "streampull: %s\n", message.c_str());
}

void ThrowCallFailure(const std::string& call, HRESULT status) {
  throw ToolFailure(kExitModuleFailure, call + " failed: " + StatusText(status));
}

}  // namespace streampull_tool
