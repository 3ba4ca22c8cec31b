/*
 * Measures, copies and compares zero-terminated UTF-16 text unit by unit. On those helpers it
 * builds WideString, an owned heap copy, and two routines that hand a copy out in COM task memory
 * for the caller to free.
 */
#include "foundation/wide_string.h"

#include <objbase.h>

#include <new>

#include "foundation/task_memory.h"

namespace streampull {

// A text's units and its terminator all lie in memory, so (length + 1) * sizeof(WCHAR)
// never exceeds SIZE_MAX: the sizes below cannot wrap.

size_t WideLength(const WCHAR* text) {
  size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

WCHAR* WideCopyBounded(WCHAR* target, const WCHAR* text, size_t bound) {
  if (bound == 0) return target;
  size_t copied = 0;
  // The loop stops one unit short of the bound to leave room for the terminator. Example: bound 4
  // and text "abcdef" copy "abc", then write 0 at index 3.
  while (copied < bound - 1) {
    target[copied] = text[copied];
    // A terminator inside the bound has already been written, so the copy ends here.
    if (text[copied] == 0) return target;
    ++copied;
  }
  target[copied] = 0;
  return target;
}

int WideCompare(const WCHAR* first, const WCHAR* second) {
  for (size_t i = 0;; ++i) {
    // Units are compared as unsigned 16-bit values, so units at 0x8000 and above sort after ASCII.
    const unsigned a = static_cast<unsigned short>(first[i]);
    const unsigned b = static_cast<unsigned short>(second[i]);
    if (a != b) return static_cast<int>(a) - static_cast<int>(b);
    if (a == 0) return 0;
  }
}

HRESULT DuplicateWideString(const WCHAR* text, WCHAR** copy) {
  if (!copy) return E_POINTER;
  // The extra unit carries the terminator, which the loop below copies with the text.
  const SIZE_T units = WideLength(text) + 1;
  TaskMemory<WCHAR> duplicate(static_cast<WCHAR*>(CoTaskMemAlloc(units * sizeof(WCHAR))));
  if (!duplicate) {
    *copy = nullptr;
    return E_OUTOFMEMORY;
  }
  for (SIZE_T i = 0; i < units; ++i) duplicate.Get()[i] = text[i];
  *copy = duplicate.Detach();
  return S_OK;
}

WideString::~WideString() { delete[] text; }

WideString::WideString(WideString&& other) noexcept : text(other.text) { other.text = nullptr; }

WideString& WideString::operator=(WideString&& other) noexcept {
  // Without this check, a self-move would delete the text and then keep the dangling pointer.
  if (this != &other) {
    delete[] text;
    text = other.text;
    other.text = nullptr;
  }
  return *this;
}

HRESULT WideString::Assign(const WCHAR* source) {
  WCHAR* copy = nullptr;
  if (source != nullptr) {
    // The new copy is made before delete[]. This is how a failed allocation leaves the old text in
    // place, and how assigning the held text to itself still copies it before it is freed.
    const size_t units = WideLength(source) + 1;
    copy = new (std::nothrow) WCHAR[units];
    if (copy == nullptr) return E_OUTOFMEMORY;
    for (size_t i = 0; i < units; ++i) copy[i] = source[i];
  }
  delete[] text;
  text = copy;
  return S_OK;
}

void WideString::Clear() {
  delete[] text;
  text = nullptr;
}

HRESULT WideString::CopyToTaskMemory(WCHAR** copy) const {
  if (copy == nullptr) return E_POINTER;
  if (text == nullptr) {
    *copy = nullptr;
    return S_OK;
  }
  return DuplicateWideString(text, copy);
}

}  // namespace streampull
