/*
 * Turns HRESULTs and Win32 error codes into one-line text of the form "name (value): meaning". Two
 * static tables, built with the SP_STATUS macro, pair each code's numeric value with its spelled
 * name and a meaning, and Find searches them. SystemText asks Windows for its message text through
 * FormatMessage and falls back to the Win32 table when that text is empty or when not building for
 * Windows. Win32ErrorText and StatusText combine these sources, each in its own order of
 * preference.
 */
#include "status_text.h"

#include <objbase.h>
#include <vfwmsgs.h>

#include <cstdint>
#include <cstdio>

namespace streampull_tool {

namespace {

// One table row: the code as an unsigned 32-bit pattern, the symbol's spelling, and a meaning that
// is used when the system has no text.
struct Known {
  uint32_t value;
  const char* name;
  const char* meaning;
};

// The macro stringizes the symbol, so every row's name always matches its constant. The cast
// stores negative HRESULTs by their bit pattern, so VFW_E_WRONG_STATE is kept as 0x80040227 and
// compares equal to a status cast the same way.
#define SP_STATUS(name, meaning) \
  { static_cast<uint32_t>(name), #name, meaning }

// The HRESULTs that the module, the platform and the tool's own calls answer.
const Known kStatuses[] = {
    SP_STATUS(S_OK, "success"),
    SP_STATUS(S_FALSE, "success, with a negative answer or nothing to do"),
    SP_STATUS(E_NOTIMPL, "not implemented"),
    SP_STATUS(E_NOINTERFACE, "the object does not support the interface asked for"),
    SP_STATUS(E_POINTER, "a required pointer was null"),
    SP_STATUS(E_ABORT, "the operation was aborted"),
    SP_STATUS(E_FAIL, "unspecified failure"),
    SP_STATUS(E_UNEXPECTED, "unexpected failure"),
    SP_STATUS(E_ACCESSDENIED, "access is denied"),
    SP_STATUS(E_HANDLE, "the handle is not valid"),
    SP_STATUS(E_OUTOFMEMORY, "out of memory"),
    SP_STATUS(E_INVALIDARG, "an argument is not valid"),
    SP_STATUS(CLASS_E_NOAGGREGATION, "the class does not support aggregation"),
    SP_STATUS(CLASS_E_CLASSNOTAVAILABLE, "the module does not serve this class"),
    SP_STATUS(REGDB_E_CLASSNOTREG, "the class is not registered"),
    SP_STATUS(CO_E_NOTINITIALIZED, "COM is not initialised on this thread"),
    SP_STATUS(CO_E_DLLNOTFOUND, "the class's module was not found"),
    SP_STATUS(CO_E_ERRORINDLL, "the class's module is not a usable COM server"),
    SP_STATUS(CO_E_CLASSSTRING, "the class identifier text is not valid"),
    SP_STATUS(STG_E_INVALIDFUNCTION, "the function is not valid for this stream"),
    SP_STATUS(STG_E_FILENOTFOUND, "the file was not found"),
    SP_STATUS(STG_E_ACCESSDENIED, "access to the file is denied"),
    SP_STATUS(STG_E_INSUFFICIENTMEMORY, "not enough memory"),
    SP_STATUS(STG_E_INVALIDPOINTER, "a pointer is not valid"),
    SP_STATUS(STG_E_INVALIDPARAMETER, "a parameter is not valid"),
    SP_STATUS(STG_E_READFAULT, "the stream could not be read"),
    SP_STATUS(STG_E_WRITEFAULT, "the stream could not be written"),
    SP_STATUS(STG_E_INVALIDFLAG, "a flag is not valid"),
    SP_STATUS(STG_E_MEDIUMFULL, "the medium is full"),
    SP_STATUS(VFW_E_INVALIDMEDIATYPE, "the media type is not valid"),
    SP_STATUS(VFW_E_INVALIDSUBTYPE, "the media subtype is not valid"),
    SP_STATUS(VFW_E_NEED_OWNER, "the object can only be created inside an aggregate"),
    SP_STATUS(VFW_E_ENUM_OUT_OF_SYNC, "the enumerator is out of date: the object changed"),
    SP_STATUS(VFW_E_ALREADY_CONNECTED, "the pin is already connected"),
    SP_STATUS(VFW_E_FILTER_ACTIVE, "the filter is active (running or paused)"),
    SP_STATUS(VFW_E_NO_TYPES, "the pin offers no media types"),
    SP_STATUS(VFW_E_NO_ACCEPTABLE_TYPES, "the pins agree on no media type"),
    SP_STATUS(VFW_E_INVALID_DIRECTION, "both pins have the same direction"),
    SP_STATUS(VFW_E_NOT_CONNECTED, "the pin is not connected"),
    SP_STATUS(VFW_E_NO_ALLOCATOR, "no sample buffer allocator is available"),
    SP_STATUS(VFW_E_RUNTIME_ERROR, "a run-time error occurred"),
    SP_STATUS(VFW_E_BUFFER_NOTSET, "no buffer space has been set"),
    SP_STATUS(VFW_E_BUFFER_OVERFLOW, "the buffer is too small"),
    SP_STATUS(VFW_E_BADALIGN,
              "the position, length or buffer is not aligned as the source requires"),
    SP_STATUS(VFW_E_ALREADY_COMMITTED, "the allocator is committed: its properties are fixed"),
    SP_STATUS(VFW_E_BUFFERS_OUTSTANDING, "samples of the allocator are still in use"),
    SP_STATUS(VFW_E_NOT_COMMITTED, "the allocator is not committed"),
    SP_STATUS(VFW_E_SIZENOTSET, "the allocator's buffer size is not set"),
    SP_STATUS(VFW_E_NO_CLOCK, "there is no reference clock"),
    SP_STATUS(VFW_E_NO_SINK, "there is no event sink"),
    SP_STATUS(VFW_E_NO_INTERFACE, "a required interface is not supported"),
    SP_STATUS(VFW_E_NOT_FOUND, "the object was not found"),
    SP_STATUS(VFW_E_CANNOT_CONNECT, "no filters in between can connect the pins"),
    SP_STATUS(VFW_E_CANNOT_RENDER, "no filters can render the stream"),
    SP_STATUS(VFW_E_CHANGING_FORMAT, "the format could not be changed"),
    SP_STATUS(VFW_E_STATE_CHANGED, "the state changed meanwhile"),
    SP_STATUS(VFW_E_NOT_STOPPED, "the filter must be stopped first"),
    SP_STATUS(VFW_E_NOT_PAUSED, "the filter must be paused first"),
    SP_STATUS(VFW_E_NOT_RUNNING, "the filter must be running"),
    SP_STATUS(VFW_E_WRONG_STATE,
              "the operation is not valid in the current state (e.g. while flushing)"),
    SP_STATUS(VFW_E_START_TIME_AFTER_END, "the start time is after the end time"),
    SP_STATUS(VFW_E_INVALID_RECT, "the rectangle is not valid"),
    SP_STATUS(VFW_E_TYPE_NOT_ACCEPTED, "the pin does not accept this media type"),
    SP_STATUS(VFW_E_SAMPLE_REJECTED, "the sample was rejected"),
    SP_STATUS(VFW_E_SAMPLE_REJECTED_EOS, "the sample was rejected: the stream has ended"),
    SP_STATUS(VFW_E_DUPLICATE_NAME, "an object of this name is already in the graph"),
    SP_STATUS(VFW_E_TIMEOUT,
              "the time-out expired, or a queued read came back unperformed after a flush"),
    SP_STATUS(VFW_E_INVALID_FILE_FORMAT, "the file format is not valid"),
    SP_STATUS(VFW_E_ENUM_OUT_OF_RANGE, "the index is beyond the end of the enumeration"),
    SP_STATUS(VFW_E_SAMPLE_TIME_NOT_SET, "the sample has no time stamp"),
    SP_STATUS(VFW_E_MEDIA_TIME_NOT_SET, "the sample has no media time"),
    SP_STATUS(VFW_E_NO_TRANSPORT,
              "the pins agree on no transport (the input pin did not ask for IAsyncReader)"),
    SP_STATUS(VFW_S_NO_MORE_ITEMS, "success: the end of the enumeration was reached"),
    SP_STATUS(VFW_S_DUPLICATE_NAME, "success: added under another name"),
    SP_STATUS(VFW_S_STATE_INTERMEDIATE, "success: the state change is still in progress"),
    SP_STATUS(VFW_S_NO_STOP_TIME, "success: the sample has a start time but no stop time"),
};

// The Win32 error codes of the platform, with the system's text for each.
const Known kWin32Errors[] = {
    SP_STATUS(ERROR_SUCCESS, "The operation completed successfully."),
    SP_STATUS(ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."),
    SP_STATUS(ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."),
    SP_STATUS(ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file."),
    SP_STATUS(ERROR_ACCESS_DENIED, "Access is denied."),
    SP_STATUS(ERROR_INVALID_HANDLE, "The handle is invalid."),
    SP_STATUS(ERROR_NOT_ENOUGH_MEMORY,
              "Not enough memory resources are available to process this command."),
    SP_STATUS(ERROR_BAD_FORMAT, "An attempt was made to load a program with an incorrect format."),
    SP_STATUS(ERROR_OUTOFMEMORY,
              "Not enough memory resources are available to complete this operation."),
    SP_STATUS(ERROR_NOT_SUPPORTED, "The request is not supported."),
    SP_STATUS(ERROR_FILE_EXISTS, "The file exists."),
    SP_STATUS(ERROR_INVALID_PARAMETER, "The parameter is incorrect."),
    SP_STATUS(ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."),
    SP_STATUS(ERROR_MOD_NOT_FOUND, "The specified module could not be found."),
    SP_STATUS(ERROR_PROC_NOT_FOUND, "The specified procedure could not be found."),
    SP_STATUS(ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."),
    SP_STATUS(ERROR_MORE_DATA, "More data is available."),
    SP_STATUS(ERROR_NO_MORE_ITEMS, "No more data is available."),
    SP_STATUS(ERROR_TOO_MANY_POSTS, "Too many posts were made to a semaphore."),
    SP_STATUS(ERROR_INVALID_ADDRESS, "Attempt to access invalid address."),
    SP_STATUS(ERROR_CANTOPEN, "The configuration registry key could not be opened."),
    SP_STATUS(ERROR_CANTREAD, "The configuration registry key could not be read."),
    SP_STATUS(ERROR_CANTWRITE, "The configuration registry key could not be written."),
    SP_STATUS(ERROR_REGISTRY_CORRUPT, "The registry is corrupted."),
    SP_STATUS(ERROR_KEY_DELETED,
              "Illegal operation attempted on a registry key that has been marked for deletion."),
    SP_STATUS(ERROR_NO_UNICODE_TRANSLATION,
              "No mapping for the Unicode character exists in the target multi-byte code page."),
    SP_STATUS(ERROR_NO_SYSTEM_RESOURCES,
              "Insufficient system resources exist to complete the requested service."),
};

#undef SP_STATUS

// Linear search. When a value appears more than once, the first row wins; when it is absent, the
// result is nullptr.
template <size_t N>
const Known* Find(const Known (&table)[N], uint32_t value) {
  for (const Known& entry : table) {
    if (entry.value == value) return &entry;
  }
  return nullptr;
}

// Eight upper-case digits, zero-padded: 0x1234 gives "0x00001234". Those 10 characters plus the
// terminator fit in the 16-byte buffer.
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(value));
  return text;
}

// The system's text of a message number, or empty.
std::string SystemText(uint32_t code) {
#ifdef _WIN32
  WCHAR* buffer = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address into
  // `buffer`, which is why the pointer's address is passed cast as WCHAR*. IGNORE_INSERTS returns
  // messages that contain %1-style placeholders without trying to fill them. Language 0 lets the
  // system pick. The result counts WCHARs, without the terminator.
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<WCHAR*>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0 && buffer) {
    // The first call, with no output buffer, only measures the UTF-8 size. Because the length is
    // passed explicitly, no terminator is counted, so the string ends up with exactly the
    // converted bytes.
    int size = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), nullptr, 0,
                                   nullptr, nullptr);
    // A failed measurement (size 0) leaves the text empty, which the caller treats as "no system
    // text".
    text.resize(size > 0 ? static_cast<size_t>(size) : 0);
    if (size > 0) {
      WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), &text[0], size, nullptr,
                          nullptr);
    }
  }
  // The buffer allocated by FormatMessage must be released with LocalFree, including when
  // conversion failed.
  if (buffer) LocalFree(buffer);
  // System messages end in a line break, which is trimmed along with trailing spaces so the text
  // can sit inside a single line.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  // Empty Windows text falls through to the table below.
  if (!text.empty()) return text;
#endif
  // The text the system gives for the codes the platform uses.
  const Known* known = Find(kWin32Errors, code);
  // Outside Windows this is the only source, so codes missing from kWin32Errors give an empty
  // string.
  return known ? known->meaning : "";
}

}  // namespace

// The name comes from the table, or the generic "error"; the code prints in decimal. For example,
// 126 gives "ERROR_MOD_NOT_FOUND (126): …", and an unknown code with no system text gives "error
// (9999): no description known".
std::string Win32ErrorText(unsigned long code) {
  const Known* known = Find(kWin32Errors, static_cast<uint32_t>(code));
  std::string text = SystemText(static_cast<uint32_t>(code));
  std::string name = known ? known->name : "error";
  if (text.empty()) text = "no description known";
  return name + " (" + std::to_string(code) + "): " + text;
}

std::string StatusText(HRESULT status) {
  // Works on the unsigned bit pattern so that it compares with the tables, which store their
  // values the same way.
  const uint32_t value = static_cast<uint32_t>(status);
  // Win32 errors in an HRESULT read as the system words them.
  const bool win32 = (value & 0xFFFF0000u) == 0x80070000u;
  const Known* known = Find(kStatuses, value);
  const Known* error = win32 ? Find(kWin32Errors, value & 0xFFFFu) : nullptr;
  // Name precedence: a kStatuses row first, then the wrapped Win32 name, then none. For example,
  // 0x80070002 has no kStatuses row, so it reads "HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)".
  std::string name = known   ? known->name
                     : error ? std::string("HRESULT_FROM_WIN32(") + error->name + ")"
                             : std::string();
  // Text precedence for facility-7 codes: the system's words for the inner Win32 code come first,
  // ahead of the table meaning, even when kStatuses names the HRESULT.
  std::string text = win32 ? SystemText(value & 0xFFFFu) : std::string();
  if (text.empty() && known) text = known->meaning;
  // Other codes are given to FormatMessage whole, and only after the table meaning has been tried.
  if (text.empty() && !win32) text = SystemText(value);
  // Without a name, the hex value stands alone: an unknown 0x80041234 with no system text reads
  // "0x80041234 (no description known)".
  return (name.empty() ? Hex(value) : name + " (" + Hex(value) + ")") +
         (text.empty() ? " (no description known)" : ": " + text);
}

}  // namespace streampull_tool
