/*
 * Formats counts and byte sizes for messages, with the noun chosen by count and binary units of
 * 1024.
 */
#include "text_format.h"

#include <cstdio>

namespace streampull_tool {

std::string Count(int64_t count, const std::string& singular, const std::string& plural) {
  return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

std::string SizeText(int64_t bytes) {
  static const char* const kUnits[] = {"KiB", "MiB", "GiB"};
  // Tries GiB, then MiB, then KiB, accepting only exact multiples: 2097152 gives "2 MiB", while
  // 1536 fails every unit and gives "1536 bytes".
  for (int unit = 2; unit >= 0; --unit) {
    const int64_t size = int64_t{1} << (10 * (unit + 1));
    if (bytes >= size && bytes % size == 0)
      return std::to_string(bytes / size) + " " + kUnits[unit];
  }
  return Count(bytes, "byte", "bytes");
}

std::string FileSizeText(int64_t bytes) {
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  std::string text = Count(bytes, "byte", "bytes");
  if (bytes < 1024) return text;
  double value = static_cast<double>(bytes) / 1024;
  int unit = 0;
  // Divides by 1024 until the value drops below 1024, stopping at TiB. For example, 57022 / 1024
  // gives 55.68, printed as "55.7 KiB".
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  char scaled[32];
  std::snprintf(scaled, sizeof(scaled), " (%.1f %s)", value, kUnits[unit]);
  return text + scaled;
}

}  // namespace streampull_tool
