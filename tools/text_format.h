// Numbers in words as a reader expects them: "1 sample", "4 samples", "1 byte",
// "64 KiB" (sizes that are whole binary units), "3.0 MiB".
#pragma once

#include <cstdint>
#include <string>

namespace streampull_tool {

// "1 sample", "0 samples", "2 samples": `count` and the noun, plural unless count is 1.
std::string Count(int64_t count, const std::string& singular, const std::string& plural);

// A block or sample size: "1 byte", "1000 bytes", "64 KiB", "1 MiB" (exact units only).
std::string SizeText(int64_t bytes);

// A file size to a tenth in the largest fitting unit: "57022 bytes (55.7 KiB)",
// "1 byte"; bytes alone below 1 KiB.
std::string FileSizeText(int64_t bytes);

}  // namespace streampull_tool
