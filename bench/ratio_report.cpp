/*
 * Supplies the shared reporting. The clock helpers read the monotonic clock and getrusage. Median
 * serves every figure lookup. RatioReporter prints each run, then files its real time, CPU time
 * and counters under "function/args". RunBenchmarks initialises the library, runs the selected
 * benchmarks into a RatioReporter and only then hands it to the summary.
 */
#include "ratio_report.h"

#include <sys/resource.h>
#include <time.h>

#include <algorithm>

double WallSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Seconds and microseconds are summed separately, so a microsecond total above one million still
  // scales correctly.
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

long VoluntarySwitches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  const size_t middle = values.size() / 2;
  // After nth_element the upper middle sits at `middle` and every earlier value is no greater, so
  // the largest earlier value is the lower middle: {4,1,3,2} gives 3 and 2, median 2.5.
  std::nth_element(values.begin(), values.begin() + middle, values.end());
  if (values.size() % 2 != 0) return values[middle];
  const double upper = values[middle];
  const double lower = *std::max_element(values.begin(), values.begin() + middle);
  return (lower + upper) / 2;
}

double RatioReporter::Figure::Counter(const std::string& name, double missing) const {
  auto values = counters.find(name);
  // A counter present but with no values counts as missing.
  return values != counters.end() && !values->second.empty() ? Median(values->second) : missing;
}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    // Aggregates (mean, median, ...) are left out: the medians are taken from the
    // repetitions themselves, which works with one repetition as well.
    if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
    std::string name = run.run_name.function_name;
    if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
    // operator[] creates the figure on its first repetition; later repetitions append to it.
    Figure& figure = figures_[name];
    figure.times.push_back(run.GetAdjustedRealTime());
    figure.cpuTimes.push_back(run.GetAdjustedCPUTime());
    for (const auto& counter : run.counters) {
      figure.counters[counter.first].push_back(counter.second.value);
    }
  }
}

const RatioReporter::Figure* RatioReporter::Find(const std::string& name) const {
  auto figure = figures_.find(name);
  return figure != figures_.end() && !figure->second.times.empty() ? &figure->second : nullptr;
}

double RatioReporter::TimeRatio(const std::string& name, const std::string& reference) const {
  const Figure* measured = Find(name);
  const Figure* base = Find(reference);
  // Returning 0 instead of dividing by a zero base lets callers skip the ratio.
  if (!measured || !base || base->Time() <= 0) return 0;
  return measured->Time() / base->Time();
}

int RunBenchmarks(int argc, char** argv, std::initializer_list<const char*> defaults,
                  const std::function<void(const RatioReporter&)>& summary,
                  const std::function<bool()>& prepare) {
  // The library may keep pointers into the argument list: it lives as long as the program.
  static std::vector<std::string> texts;
  static std::vector<char*> args;
  texts.assign(defaults.begin(), defaults.end());
  args.assign(argv, argv + argc);
  std::vector<char*> given;
  for (std::string& text : texts) given.push_back(&text[0]);
  // Defaults go right after the program name, so later command-line flags override them: {prog,
  // --x} with {--d} becomes {prog, --d, --x}.
  args.insert(args.begin() + (argc > 0 ? 1 : 0), given.begin(), given.end());
  int count = static_cast<int>(args.size());
  // The array is null-terminated like argv; `count` excludes the terminator.
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  // Initialize drops the flags it recognises, so anything left past the program name is unknown.
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  if (prepare && !prepare()) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  summary(reporter);
  benchmark::Shutdown();
  return 0;
}
