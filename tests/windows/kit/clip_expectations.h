// What each splitter output must deliver for a clip of the kit's media: the lines of
// media\expected.txt ("FILE STREAM BYTES", STREAM video or audio) that name the clip.
#pragma once

#include <string>
#include <vector>

namespace graphcheck {

struct ClipExpectation {
  std::wstring stream;  // L"video" or L"audio"
  long long bytes = 0;  // payload bytes of that elementary stream
};

// Reads `list` (expected.txt) and appends to `found` the lines for the clip named
// `clip` (a file name without folder). False when the list cannot be read or a line is
// not in the form above; `problem` then says why.
bool ReadClipExpectations(const std::wstring& list, const std::wstring& clip,
                          std::vector<ClipExpectation>* found, std::string* problem);

}  // namespace graphcheck
