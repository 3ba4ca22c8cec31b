// GUID text: the braced registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#include "objbase.h"

namespace {

// One brace, 32 hex digits, four dashes and a closing brace make 38 units.
constexpr int kGuidTextLength = 38;  // without the terminator

// Byte order of the text: Data1, Data2, Data3 as numbers, then Data4 bytes in order.
void GuidBytes(const GUID& guid, uint8_t bytes[16]) {
  // Data1 goes most significant byte first, so 0x12345678 yields bytes 12 34 56 78, matching the
  // digits' order in the text.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(guid.Data1 >> (24 - 8 * i));
  bytes[4] = static_cast<uint8_t>(guid.Data2 >> 8);
  bytes[5] = static_cast<uint8_t>(guid.Data2);
  bytes[6] = static_cast<uint8_t>(guid.Data3 >> 8);
  bytes[7] = static_cast<uint8_t>(guid.Data3);
  for (int i = 0; i < 8; ++i) bytes[8 + i] = guid.Data4[i];
}

// Positions in the text after which a dash follows (counted in bytes written).
bool DashAfter(int byteIndex) {
  return byteIndex == 3 || byteIndex == 5 || byteIndex == 7 || byteIndex == 9;
}

int HexValue(OLECHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

}  // namespace

PLATFORM_API int WINAPI StringFromGUID2(REFGUID guid, LPOLESTR text, int capacity) {
  // The buffer must hold 39 units, terminator included; a smaller or null buffer gets nothing
  // written and 0 back.
  if (!text || capacity < kGuidTextLength + 1) return 0;
  static const char kDigits[] = "0123456789ABCDEF";
  uint8_t bytes[16];
  GuidBytes(guid, bytes);
  int at = 0;
  text[at++] = u'{';
  for (int i = 0; i < 16; ++i) {
    text[at++] = static_cast<OLECHAR>(kDigits[bytes[i] >> 4]);
    text[at++] = static_cast<OLECHAR>(kDigits[bytes[i] & 15]);
    if (DashAfter(i)) text[at++] = u'-';
  }
  text[at++] = u'}';
  text[at++] = 0;
  // The result counts the terminator, so it is always 39.
  return at;
}

PLATFORM_API HRESULT WINAPI CLSIDFromString(LPCOLESTR text, LPCLSID clsid) {
  if (!clsid) return E_INVALIDARG;
  if (!text) {  // a null text names the null class
    *clsid = GUID_NULL;
    return S_OK;
  }
  uint8_t bytes[16];
  int at = 0;
  bool valid = text[at++] == u'{';
  for (int i = 0; valid && i < 16; ++i) {
    int high = HexValue(text[at]);
    // Not reading the low digit after a bad high one keeps the scan from stepping past a
    // terminator found at text[at].
    int low = high < 0 ? -1 : HexValue(text[at + 1]);
    if (low < 0) {
      valid = false;
      break;
    }
    bytes[i] = static_cast<uint8_t>(high << 4 | low);
    at += 2;
    // Dashes after bytes 3, 5, 7 and 9 give digit groups of 8-4-4-4-12.
    if (DashAfter(i) && text[at++] != u'-') valid = false;
  }
  // Upper- and lower-case digits are both accepted, but the text must end right after the closing
  // brace.
  if (!valid || text[at] != u'}' || text[at + 1] != 0) return CO_E_CLASSSTRING;
  // The fields are rebuilt in GuidBytes' order, so parsing StringFromGUID2's output gives back the
  // same GUID.
  clsid->Data1 = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
                 static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
  clsid->Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
  clsid->Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
  for (int i = 0; i < 8; ++i) clsid->Data4[i] = bytes[8 + i];
  return S_OK;
}
