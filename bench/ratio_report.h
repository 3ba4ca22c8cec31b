// The benchmarks' shared reporting: each program measures its figures next to a reference
// in the same run and prints them as ratios to it.
//
// RatioReporter prints every run as the console reporter does and keeps, for each
// benchmark, the figures of its repetitions: real time and CPU time (in the benchmark's
// unit) and user counters. A figure is named by its function and arguments, e.g.
// "BM_Direct/4096/16" (no time type, minimum time or repetition count).
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

// The median of `values`, as the benchmark library takes it: the middle value, or the
// mean of the two middle ones; 0 when there are none.
double Median(std::vector<double> values);

// The clocks the programs time their own work with: monotonic wall time, the process's CPU
// time (user + system, every thread), both in seconds, and the process's voluntary context
// switches so far (every thread).
double WallSeconds();
double ProcessCpuSeconds();
long VoluntarySwitches();

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  struct Figure {
    std::vector<double> times;     // real time of each repetition
    std::vector<double> cpuTimes;  // CPU time of the calling thread, each repetition
    std::map<std::string, std::vector<double>> counters;  // each repetition's values

    double Time() const { return Median(times); }
    double CpuTime() const { return Median(cpuTimes); }
    // The median of the counter `name`, or `missing` when the benchmark has none.
    double Counter(const std::string& name, double missing = -1) const;
  };

  void ReportRuns(const std::vector<Run>& runs) override;

  // The figure named `name`, or null when no repetition of it ran without error.
  const Figure* Find(const std::string& name) const;

  // Median time of `name` over median time of `reference`; 0 when either has no figure.
  double TimeRatio(const std::string& name, const std::string& reference) const;

 private:
  std::map<std::string, Figure> figures_;
};

// The main of a benchmark program: benchmark::Initialize over the command line with
// `defaults` put first (flags given on the command line override them), then `prepare`
// (when given; false ends the program), then every benchmark the command line selects,
// reported to a RatioReporter, and `summary` over that reporter. Returns main's exit
// status: 1 when the command line has a flag the library does not know or `prepare`
// failed.
int RunBenchmarks(int argc, char** argv, std::initializer_list<const char*> defaults,
                  const std::function<void(const RatioReporter&)>& summary,
                  const std::function<bool()>& prepare = nullptr);
