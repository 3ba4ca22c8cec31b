// Helpers on zero-terminated UTF-16 strings. They compare and copy code units only: no
// case folding and no locale.
#pragma once

#include <windows.h>

// Number of WCHAR units before the terminating 0.
int WideLength(const WCHAR* text);

// Copies `text` into `target`, writing at most `bound` units including the terminator;
// the result is always terminated when `bound` is at least 1. Returns `target`.
WCHAR* WideCopyBounded(WCHAR* target, const WCHAR* text, int bound);

// 0 when equal, otherwise the difference of the first differing units taken as unsigned
// 16-bit values (a proper prefix compares below the longer string).
int WideCompare(const WCHAR* first, const WCHAR* second);

// Copies `text` into COM task memory for a caller, who frees it with CoTaskMemFree.
// E_POINTER when `copy` is null, E_OUTOFMEMORY (with *copy null) when allocation fails.
HRESULT DuplicateWideString(const WCHAR* text, WCHAR** copy);
