// Small helpers the tool needs around the platform API: wide text, GUIDs and file names
// as text, files opened (as a stdio file or as an IStream) and checked, COM initialised
// for the tool's thread, a failed call as a ToolFailure, and the tool's two outputs:
// checked writes to standard output and messages on standard error.
//
// Text inside the tool is UTF-8 on every system: on Windows the command line is taken
// in its wide form and converted (see main.cpp), and every file name goes back to the
// system through the wide calls, so that any name opens whatever the ANSI code page.
#pragma once

#include <objbase.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "foundation/com_ptr.h"
#include "status_text.h"
#include "unique_file.h"

namespace streampull_tool {

using streampull::ComPtr;

// UTF-16 of UTF-8 text, and back.
std::basic_string<WCHAR> Widen(const std::string& text);
std::string Narrow(const WCHAR* text, size_t length);
std::string Narrow(const std::basic_string<WCHAR>& text);

// The registry form of a GUID: "{E436EB83-524F-11CE-9F53-0020AF0BA770}".
std::string GuidText(REFGUID guid);

// A file system path of a UTF-8 name, and the UTF-8 name of a path.
std::filesystem::path FilePath(const std::string& name);
std::string FileName(const std::filesystem::path& path);

// fopen of a UTF-8 name (_wfopen on Windows); null (with errno set) when it fails.
UniqueFile OpenFile(const std::string& name, const char* mode);

// COM initialised on the current thread for the object's lifetime; on the way out it
// lets COM unload modules that no longer have live objects.
class ComApartment {
 public:
  ComApartment();
  ~ComApartment();
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool initialised;
};

// Checks that `path` names a regular, readable, non-empty file and returns its size.
// Throws ToolFailure: kExitFileUnreadable (missing, not a regular file, cannot be
// opened) or kExitFileEmpty.
uint64_t CheckInputFile(const std::string& path);

// The file as a read-only IStream from SHCreateStreamOnFileEx, as an application
// would open it. Throws ToolFailure(kExitFileUnreadable) when the call fails.
ComPtr<IStream> OpenFileStream(const std::string& path);

// Writes `text` to standard output and flushes it. Throws OutputFailure ("cannot write
// to standard output: ...") when the write fails (a full disk, a closed
// pipe that does not raise SIGPIPE), so that a failed write is never a success.
void WriteOut(const std::string& text);

// Flushes standard output; false (with errno set) when anything written so far failed.
bool FlushOut();

// Prints "streampull: MESSAGE" as one line on standard error, after flushing standard
// output so that the two keep their order where they go to the same place.
void ReportError(const std::string& message);

// Throws ToolFailure(kExitModuleFailure): "`call` failed: " and the status in words.
[[noreturn]] void ThrowCallFailure(const std::string& call, HRESULT status);

}  // namespace streampull_tool
