/*
 * Draws the bar with carriage returns on stderr and erases it with spaces; the macros choose each
 * platform's isatty and fileno.
 */
#include "progress_bar.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#define SP_ISATTY _isatty
#define SP_FILENO _fileno
#else
#include <unistd.h>
#define SP_ISATTY isatty
#define SP_FILENO fileno
#endif

namespace streampull_tool {

namespace {
constexpr int kWidth = 30;
}  // namespace

ProgressBar::ProgressBar(std::string label, int64_t total)
    : label(std::move(label)), total(total), enabled(SP_ISATTY(SP_FILENO(stderr)) != 0) {}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Update(int64_t done) {
  if (!enabled || total <= 0) return;
  // Example: done 150 of total 400 gives 37%, and 37*30/100 gives 11 filled cells. Anything over
  // 100% is capped.
  int percent = static_cast<int>(done * 100 / total);
  if (percent > 100) percent = 100;
  if (percent == shownPercent) return;
  shownPercent = percent;
  int filled = percent * kWidth / 100;
  std::fprintf(stderr, "\r%s [%.*s%*s] %3d%%", label.c_str(), filled,
               "##############################", kWidth - filled, "", percent);
  std::fflush(stderr);
}

void ProgressBar::Finish() {
  if (!enabled || shownPercent < 0) return;
  // 8 covers " [", "]", a space and the four-character "100%", so the spaces reach the full width
  // of any drawn line.
  std::fprintf(stderr, "\r%*s\r", static_cast<int>(label.size()) + kWidth + 8, "");
  std::fflush(stderr);
  shownPercent = -1;
}

}  // namespace streampull_tool
