// Zero-terminated UTF-16 strings: WideString, an owned copy of one, and helpers that
// compare and copy them. They work on code units only: no case folding and no locale.
//
// Lengths and positions are counted in size_t, so a text of any length that fits in
// memory (2^31 units and more included) is measured and copied whole; a copy that cannot
// be allocated is a status, never an exception and never a cut copy.
#pragma once

#include <windows.h>

#include <cstddef>

namespace streampull {

// Number of WCHAR units before the terminating 0.
size_t WideLength(const WCHAR* text);

// Copies `text` into `target`, writing at most `bound` units including the terminator;
// the result is always terminated when `bound` is at least 1. Returns `target`.
WCHAR* WideCopyBounded(WCHAR* target, const WCHAR* text, size_t bound);

// 0 when equal, otherwise the difference of the first differing units taken as unsigned
// 16-bit values (a proper prefix compares below the longer string).
int WideCompare(const WCHAR* first, const WCHAR* second);

// Copies `text` into COM task memory for a caller, who frees it with CoTaskMemFree.
// E_POINTER when `copy` is null, E_OUTOFMEMORY (with *copy null) when allocation fails.
HRESULT DuplicateWideString(const WCHAR* text, WCHAR** copy);

// WideString: an owned copy of a zero-terminated UTF-16 text, or no text at all (null),
// for the names an object keeps (a filter's, a pin's, a loaded stream's).
//
// Owns its copy, allocated with new (std::nothrow) so that a failed allocation is a
// status, never an exception. Moves without allocating; never copies implicitly, since a
// copy can fail (Assign says so). Not thread-safe: the owner guards it as it guards its
// other fields.
class WideString {
 public:
  WideString() = default;  // no text
  ~WideString();
  WideString(WideString&& other) noexcept;
  WideString& operator=(WideString&& other) noexcept;

  WideString(const WideString&) = delete;
  WideString& operator=(const WideString&) = delete;

  // Holds a copy of `text` (no text for null). S_OK, or E_OUTOFMEMORY with the text
  // held before left as it was.
  HRESULT Assign(const WCHAR* text);
  // Holds no text.
  void Clear();
  // The text, or null when there is none; valid until the next Assign, Clear or move.
  const WCHAR* Get() const { return text; }
  // Copies the text into COM task memory for a caller, who frees it with CoTaskMemFree;
  // with no text *copy is null and the answer S_OK. E_POINTER when `copy` is null,
  // E_OUTOFMEMORY (with *copy null) when allocation fails.
  HRESULT CopyToTaskMemory(WCHAR** copy) const;

 private:
  WCHAR* text = nullptr;
};

}  // namespace streampull
