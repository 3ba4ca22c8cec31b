// wsprintfA: the system's small formatter. Conversions: %s, %hs (ANSI text),
// %ls, %ws, %S (wide text, written as UTF-8), %d, %i, %u, %x, %X (32-bit; the 'l' and
// 'h' size prefixes are accepted, as on the system where long is 32-bit), %c, %%.
// Flags '-' and '0', a width and a precision (for text: the most characters taken).
// Writes at most 1024 bytes including the terminator, like the system's.
#include <cstdarg>

#include "windows.h"

namespace {

constexpr int kLimit = 1024;  // bytes the system writes at most, terminator included

// Collects output up to kLimit - 1 characters; the terminator is added by the caller.
class Output {
 public:
  explicit Output(LPSTR buffer) : buffer_(buffer) {}
  void Put(char c) {
    if (used_ < kLimit - 1) buffer_[used_++] = c;
  }
  void Repeat(char c, int count) {
    for (int i = 0; i < count; ++i) Put(c);
  }
  int Finish() {
    buffer_[used_] = 0;
    return used_;
  }

 private:
  LPSTR buffer_;
  int used_ = 0;
};

struct Conversion {
  bool leftAlign = false;
  bool zeroPad = false;
  int width = 0;
  int precision = -1;
};

// Writes `length` bytes of text padded to the field width.
void PutField(Output* out, const Conversion& conversion, const char* text, int length,
              bool numeric) {
  int pad = conversion.width > length ? conversion.width - length : 0;
  if (!conversion.leftAlign) {
    bool zeros = conversion.zeroPad && numeric;
    if (zeros && length > 0 && text[0] == '-') {  // the sign goes before the zeros
      out->Put('-');
      ++text;
      --length;
    }
    out->Repeat(zeros ? '0' : ' ', pad);
  }
  for (int i = 0; i < length; ++i) out->Put(text[i]);
  if (conversion.leftAlign) out->Repeat(' ', pad);
}

int FormatNumber(char* digits, uint32_t value, bool negative, unsigned base, bool upper) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char reversed[16];
  int count = 0;
  do {
    reversed[count++] = set[value % base];
    value /= base;
  } while (value);
  int length = 0;
  if (negative) digits[length++] = '-';
  while (count) digits[length++] = reversed[--count];
  return length;
}

void PutWide(Output* out, const Conversion& conversion, LPCWSTR wide) {
  if (!wide) wide = u"(null)";
  int units = lstrlenW(wide);
  if (conversion.precision >= 0 && conversion.precision < units) units = conversion.precision;
  char converted[kLimit * 3];
  int length = 0;
  if (units > 0) {
    // Bounded: more than kLimit units can never be written anyway.
    int taken = units < kLimit ? units : kLimit;
    length =
        WideCharToMultiByte(CP_ACP, 0, wide, taken, converted, sizeof converted, nullptr, nullptr);
  }
  PutField(out, conversion, converted, length, false);
}

void PutAnsi(Output* out, const Conversion& conversion, LPCSTR text) {
  if (!text) text = "(null)";
  int length = 0;
  while (text[length] && (conversion.precision < 0 || length < conversion.precision)) ++length;
  PutField(out, conversion, text, length, false);
}

}  // namespace

PLATFORM_API int WINAPIV wsprintfA(LPSTR buffer, LPCSTR format, ...) {
  Output out(buffer);
  va_list args;
  va_start(args, format);
  for (const char* at = format; *at; ++at) {
    if (*at != '%') {
      out.Put(*at);
      continue;
    }
    const char* start = at++;
    Conversion conversion;
    for (;; ++at) {
      if (*at == '-') {
        conversion.leftAlign = true;
      } else if (*at == '0') {
        conversion.zeroPad = true;
      } else {
        break;
      }
    }
    while (*at >= '0' && *at <= '9' && conversion.width < kLimit)
      conversion.width = conversion.width * 10 + (*at++ - '0');
    while (*at >= '0' && *at <= '9') ++at;
    if (*at == '.') {
      conversion.precision = 0;
      for (++at; *at >= '0' && *at <= '9'; ++at) {
        if (conversion.precision < kLimit)
          conversion.precision = conversion.precision * 10 + (*at - '0');
      }
    }
    char size = 0;
    if (*at == 'l' || *at == 'h' || *at == 'w') size = *at++;
    char digits[16];
    switch (*at) {
      case '%':
        out.Put('%');
        break;
      case 'c': {
        char c = static_cast<char>(va_arg(args, int));
        PutField(&out, conversion, &c, 1, false);
        break;
      }
      case 's':
        if (size == 'l' || size == 'w') {
          PutWide(&out, conversion, va_arg(args, LPCWSTR));
        } else {
          PutAnsi(&out, conversion, va_arg(args, LPCSTR));
        }
        break;
      case 'S':
        PutWide(&out, conversion, va_arg(args, LPCWSTR));
        break;
      case 'd':
      case 'i': {
        int32_t value = va_arg(args, int32_t);
        uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : value;
        PutField(&out, conversion, digits, FormatNumber(digits, magnitude, value < 0, 10, false),
                 true);
        break;
      }
      case 'u':
        PutField(&out, conversion, digits,
                 FormatNumber(digits, va_arg(args, uint32_t), false, 10, false), true);
        break;
      case 'x':
      case 'X':
        PutField(&out, conversion, digits,
                 FormatNumber(digits, va_arg(args, uint32_t), false, 16, *at == 'X'), true);
        break;
      default:  // not a conversion: written as it stands
        for (const char* c = start; c <= at && *c; ++c) out.Put(*c);
        if (!*at) --at;
        break;
    }
  }
  va_end(args);
  return out.Finish();
}
