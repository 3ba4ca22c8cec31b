// Conversions between ANSI text (the active code page is UTF-8) and UTF-16 wide text,
// with the system's conventions: a length of -1 means "up to and including the
// terminator", an output capacity of 0 asks for the size needed, and an ill-formed
// sequence becomes U+FFFD unless the caller asked for an error.
#include "windows.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool KnownCodePage(UINT codePage) { return codePage == CP_ACP || codePage == CP_UTF8; }

// Decodes one UTF-8 sequence at text[*at] (bounded by length); false if ill-formed, in
// which case *at moves past the longest bad prefix (at least one byte).
bool DecodeUtf8(const unsigned char* text, int length, int* at, char32_t* out) {
  unsigned char lead = text[*at];
  int extra;
  char32_t value;
  char32_t minimum;
  if (lead < 0x80) {
    *out = lead;
    ++*at;
    return true;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, value = lead & 0x07, minimum = 0x10000;
  } else {
    ++*at;
    return false;
  }
  int next = *at + 1;
  for (int i = 0; i < extra; ++i, ++next) {
    if (next >= length || (text[next] & 0xC0) != 0x80) {
      *at = next;
      return false;
    }
    value = value << 6 | (text[next] & 0x3F);
  }
  *at = next;
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  *out = value;
  return true;
}

// Appends `count` units to out (when capacity allows) and advances *used regardless.
template <typename Unit>
void Put(Unit* out, int capacity, int* used, const Unit* units, int count) {
  for (int i = 0; i < count; ++i, ++*used) {
    if (out && *used < capacity) out[*used] = units[i];
  }
}

}  // namespace

PLATFORM_API int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int textLength,
                                            LPWSTR wide, int wideLength) {
  if (!KnownCodePage(codePage) || !text || textLength == 0 || textLength < -1 || wideLength < 0 ||
      (flags & ~MB_ERR_INVALID_CHARS) ||
      (wide && wideLength > 0 && static_cast<const void*>(text) == static_cast<void*>(wide))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int length = textLength == -1 ? lstrlenA(text) + 1 : textLength;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  LPWSTR out = wideLength > 0 ? wide : nullptr;
  int used = 0;
  for (int at = 0; at < length;) {
    char32_t value;
    if (!DecodeUtf8(bytes, length, &at, &value)) {
      if (flags & MB_ERR_INVALID_CHARS) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
      }
      value = kReplacement;
    }
    WCHAR units[2];
    int count = 1;
    if (value >= 0x10000) {
      units[0] = static_cast<WCHAR>(0xD800 + ((value - 0x10000) >> 10));
      units[1] = static_cast<WCHAR>(0xDC00 + ((value - 0x10000) & 0x3FF));
      count = 2;
    } else {
      units[0] = static_cast<WCHAR>(value);
    }
    Put(out, wideLength, &used, units, count);
  }
  if (out && used > wideLength) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  return used;
}

PLATFORM_API int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide,
                                            int wideLength, LPSTR text, int textLength,
                                            LPCSTR defaultChar, LPBOOL usedDefaultChar) {
  // UTF-8 has no default character: the system refuses one for CP_UTF8.
  if (!KnownCodePage(codePage) || !wide || wideLength == 0 || wideLength < -1 || textLength < 0 ||
      (flags & ~WC_ERR_INVALID_CHARS) || defaultChar || usedDefaultChar) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int length = wideLength == -1 ? lstrlenW(wide) + 1 : wideLength;
  LPSTR out = textLength > 0 ? text : nullptr;
  int used = 0;
  for (int at = 0; at < length;) {
    char32_t value = wide[at++];
    if (value >= 0xD800 && value <= 0xDBFF && at < length && wide[at] >= 0xDC00 &&
        wide[at] <= 0xDFFF) {
      value = 0x10000 + ((value - 0xD800) << 10) + (wide[at++] - 0xDC00);
    } else if (value >= 0xD800 && value <= 0xDFFF) {
      if (flags & WC_ERR_INVALID_CHARS) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
      }
      value = kReplacement;  // unpaired surrogate
    }
    char units[4];
    int count;
    if (value < 0x80) {
      units[0] = static_cast<char>(value);
      count = 1;
    } else if (value < 0x800) {
      units[0] = static_cast<char>(0xC0 | value >> 6);
      units[1] = static_cast<char>(0x80 | (value & 0x3F));
      count = 2;
    } else if (value < 0x10000) {
      units[0] = static_cast<char>(0xE0 | value >> 12);
      units[1] = static_cast<char>(0x80 | (value >> 6 & 0x3F));
      units[2] = static_cast<char>(0x80 | (value & 0x3F));
      count = 3;
    } else {
      units[0] = static_cast<char>(0xF0 | value >> 18);
      units[1] = static_cast<char>(0x80 | (value >> 12 & 0x3F));
      units[2] = static_cast<char>(0x80 | (value >> 6 & 0x3F));
      units[3] = static_cast<char>(0x80 | (value & 0x3F));
      count = 4;
    }
    Put(out, textLength, &used, units, count);
  }
  if (out && used > textLength) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  return used;
}

PLATFORM_API int WINAPI lstrlenA(LPCSTR text) {
  if (!text) return 0;
  int length = 0;
  while (text[length]) ++length;
  return length;
}

PLATFORM_API int WINAPI lstrlenW(LPCWSTR text) {
  if (!text) return 0;
  int length = 0;
  while (text[length]) ++length;
  return length;
}
