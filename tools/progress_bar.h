// ProgressBar: a one-line bar on stderr while a long operation runs, drawn only when
// stderr is a terminal so that logs and pipes stay clean. Redraws only when the shown
// percentage changes; Finish() (or destruction) erases the line. Not thread-safe.
#pragma once

#include <cstdint>
#include <string>

namespace streampull_tool {

class ProgressBar {
 public:
  ProgressBar(std::string label, int64_t total);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void Update(int64_t done);
  void Finish();

 private:
  std::string label;
  int64_t total;
  bool enabled;
  int shownPercent = -1;
};

}  // namespace streampull_tool
