/*
 * Scans the expected-bytes list line by line, checks the form of each line, and keeps the video or
 * audio byte counts of the lines whose file name matches the clip. Every line is checked, so a
 * malformed line about another clip still fails the whole read.
 */
#include "clip_expectations.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

namespace graphcheck {

bool ReadClipExpectations(const std::wstring& list, const std::wstring& clip,
                          std::vector<ClipExpectation>* found, std::string* problem) {
  FILE* file = _wfopen(list.c_str(), L"rb");
  if (file == nullptr) {
    *problem = "cannot open the list of expected bytes";
    return false;
  }
  char line[512];
  int number = 0;
  bool ok = true;
  while (ok && std::fgets(line, sizeof line, file) != nullptr) {
    ++number;
    char name[260] = {};
    char stream[16] = {};
    long long bytes = -1;
    char rest = 0;
    // The trailing %c catches extra text: "a.mkv video 1200" gives 3 fields, while "a.mkv video
    // 1200 x" gives 4 and is refused; a blank line gives EOF.
    const int fields = std::sscanf(line, "%259s %15s %lld %c", name, stream, &bytes, &rest);
    if (fields == EOF) continue;  // an empty line
    if (fields != 3 || bytes < 0 ||
        (std::strcmp(stream, "video") != 0 && std::strcmp(stream, "audio") != 0)) {
      *problem = "line " + std::to_string(number) + " is not \"FILE video|audio BYTES\"";
      ok = false;
      break;
    }
    wchar_t wideName[260];
    if (MultiByteToWideChar(CP_UTF8, 0, name, -1, wideName, 260) == 0) {
      *problem = "line " + std::to_string(number) + ": the file name is not UTF-8";
      ok = false;
      break;
    }
    // File names match without regard to case.
    if (_wcsicmp(wideName, clip.c_str()) != 0) continue;
    ClipExpectation expectation;
    expectation.stream = std::strcmp(stream, "video") == 0 ? L"video" : L"audio";
    expectation.bytes = bytes;
    found->push_back(expectation);
  }
  std::fclose(file);
  return ok;
}

}  // namespace graphcheck
