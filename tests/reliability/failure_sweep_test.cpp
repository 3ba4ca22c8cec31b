// Failure at every point: the whole host scenario (HostScenario) is run once to count
// every resource it obtains from the platform and the heap, then once more for each of
// them with exactly that one failing. Every run must end without a crash, with the
// failure reported by a step (never a success that lacks its data), with every object
// released (DllCanUnloadNow answers S_OK), the stream's and the doubles' references back
// where they started, and nothing leaked (the leak checker of the ASan build).
#include <gtest/gtest.h>
#include <platform_test_controls.h>
#include <registry_test_controls.h>

#include <iostream>
#include <string>
#include <vector>

#include "foundation/counted_object.h"
#include "foundation/wide_string.h"
#include "reliability/host_scenario.h"
#include "support/allocation_hooks.h"

SP_DEFINE_MODULE_HEAP_HOOKS()

namespace streampull {

namespace {

// One kind of resource the scenario obtains, with the means to count and fail it.
struct FaultKind {
  const char* name;
  void (*arm)(LONG nth);  // fail the nth next one; 0 disarms
  LONG (*count)();        // how many were obtained since the last Reset()
};

ULONG registryWritesAtReset = 0;

// Counts module heap allocations from zero again and makes the nth (n >= 1) answer null;
// 0 makes none fail.
void FailNthModuleAllocation(long n) {
  allocation_hooks::Reset();
  allocation_hooks::FailNth(n);
}

void Reset() {
  PlatformResetFaults();
  FailNthModuleAllocation(0);
  PlatformRegistryFailWrite(0, ERROR_SUCCESS);
  registryWritesAtReset = PlatformRegistryWriteCount();
}

template <PlatformFault kind>
FaultKind Platform(const char* name) {
  return FaultKind{name, [](LONG nth) { PlatformFailNthCall(kind, nth); },
                   [] { return PlatformCallCount(kind); }};
}

// Events are not among them: the engine sleeps on condition variables, and nothing else in
// the scenario makes an event.
const std::vector<FaultKind>& Kinds() {
  static const std::vector<FaultKind> kinds = {
      Platform<kFaultTaskMemory>("task memory"),
      Platform<kFaultVirtualMemory>("virtual memory"),
      Platform<kFaultThread>("thread"),
      Platform<kFaultSemaphore>("semaphore"),
      FaultKind{"module heap", [](LONG nth) { FailNthModuleAllocation(nth); },
                [] { return static_cast<LONG>(allocation_hooks::Count()); }},
      FaultKind{
          "registry write",
          [](LONG nth) { PlatformRegistryFailWrite(static_cast<ULONG>(nth), ERROR_ACCESS_DENIED); },
          [] { return static_cast<LONG>(PlatformRegistryWriteCount() - registryWritesAtReset); }},
  };
  return kinds;
}

class FailureSweep : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ERROR_SUCCESS, PlatformRegistryUseFile(nullptr)); }
  void TearDown() override {
    Reset();
    PlatformRegistryUseFile(nullptr);
  }

  // Runs the scenario on a fresh stream and checks what every run must leave behind.
  // `label` names the run in failure messages.
  HostScenario::Outcome RunOnce(const std::string& label, FaultKind const* kind, LONG nth,
                                bool* fired) {
    ScriptedStream stream(HostScenario::kStreamBytes);
    HostScenario::Outcome outcome;
    {
      HostScenario scenario(&stream);
      Reset();
      if (kind != nullptr) kind->arm(nth);
      scenario.Run();
      if (kind != nullptr) {
        *fired = kind->count() >= nth;
        kind->arm(0);
      }
      outcome = scenario.Result();
      EXPECT_EQ(1, scenario.parser.RefCount()) << label << ": the parser pin kept a reference";
      EXPECT_EQ(1, scenario.preferred.RefCount())
          << label << ": the preferred allocator kept a reference";
    }
    EXPECT_EQ(S_OK, DllCanUnloadNow()) << label << ": objects still alive";
    EXPECT_EQ(0, LiveObjectCount) << label;
    EXPECT_EQ(1, stream.RefCount()) << label << ": the stream's references are not back";
    for (const std::string& wrong : outcome.wrongResults) {
      ADD_FAILURE() << label << ": " << wrong;
    }
    PlatformRegistryClear();
    return outcome;
  }
};

TEST_F(FailureSweep, EveryResourceFailingInTurnIsReportedAndLeavesNothingBehind) {
  // The counting run: nothing fails, every step succeeds. A first run comes before it,
  // since the platform keeps some records for reuse once made, so the very first run of
  // a process obtains more than the ones after it.
  std::vector<LONG> counts;
  for (const char* label : {"first run", "counting run"}) {
    bool unused = false;
    HostScenario::Outcome outcome = RunOnce(label, nullptr, 0, &unused);
    ASSERT_TRUE(outcome.completed) << label << ": step " << outcome.failedStep << " failed with 0x"
                                   << std::hex << outcome.failure;
  }
  for (const FaultKind& kind : Kinds()) counts.push_back(kind.count());

  LONG total = 0;
  std::vector<std::string> absorbed;
  for (size_t k = 0; k < Kinds().size(); ++k) {
    const FaultKind& kind = Kinds()[k];
    EXPECT_GT(counts[k], 0) << kind.name << ": the scenario obtains none";
    for (LONG nth = 1; nth <= counts[k]; ++nth) {
      const std::string label = std::string(kind.name) + " #" + std::to_string(nth);
      bool fired = false;
      HostScenario::Outcome outcome = RunOnce(label, &kind, nth, &fired);
      ++total;
      EXPECT_TRUE(fired) << label << ": the scenario did not reach it (not repeatable)";
      if (!fired) {
        EXPECT_TRUE(outcome.completed) << label << ": step " << outcome.failedStep
                                       << " failed although nothing was made to fail";
      } else if (outcome.completed && outcome.wrongResults.empty()) {
        // The failure was absorbed (a fallback took over) and every step still delivered
        // exactly its data: allowed, and counted.
        absorbed.push_back(label);
      }
    }
  }
  std::cout << "failure sweep: " << total << " runs (";
  for (size_t k = 0; k < Kinds().size(); ++k) {
    std::cout << (k ? ", " : "") << Kinds()[k].name << " " << counts[k];
  }
  std::cout << "); absorbed with every result intact:";
  for (const std::string& label : absorbed) std::cout << " [" << label << "]";
  std::cout << "\n";
  RecordProperty("sweep_runs", static_cast<int>(total));
}

}  // namespace

namespace {

// Single failures the sweep found answered with a success that lacks its data. Each row
// makes one allocation fail right before one call and then asks for what that call must
// have delivered if it reported success.
struct SilentFailureCase {
  const char* name;
  // Arms the failure, makes the call and returns its status; `filter` is a new filter
  // made by the class factory (null until the row creates it).
  HRESULT (*call)(ComPtr<IBaseFilter>* filter, IStream* stream);
  // After a successful call: TRUE when the call delivered what it promised.
  bool (*delivered)(IBaseFilter* filter);
};

// Makes a filter through the class factory; `failNth` > 0 makes that module heap
// allocation of CreateInstance fail.
HRESULT CreateFilter(ComPtr<IBaseFilter>* filter, long failNth = 0) {
  ComPtr<IClassFactory> factory;
  HRESULT hr = DllGetClassObject(CLSID_StreamPullFilter, IID_IClassFactory,
                                 reinterpret_cast<void**>(factory.Receive()));
  if (FAILED(hr)) return hr;
  FailNthModuleAllocation(failNth);
  return factory->CreateInstance(nullptr, IID_IBaseFilter,
                                 reinterpret_cast<void**>(filter->Receive()));
}

ComPtr<IStreamPullLoad> LoadOf(IBaseFilter* filter) {
  ComPtr<IStreamPullLoad> load;
  filter->QueryInterface(IID_IStreamPullLoad, reinterpret_cast<void**>(load.Receive()));
  return load;
}

bool NameIsLoaded(IBaseFilter* filter) {
  WCHAR* name = nullptr;
  const HRESULT hr = LoadOf(filter)->GetLoadedName(&name, nullptr);
  const WCHAR expected[] = OLESTR("loaded");
  const bool same = name != nullptr && WideCompare(name, expected) == 0;
  CoTaskMemFree(name);
  return SUCCEEDED(hr) && same;
}

const SilentFailureCase kSilentFailureCases[] = {
    {"the pin's name copy while the filter is made",
     [](ComPtr<IBaseFilter>* filter, IStream*) {
       return CreateFilter(filter, 2);  // the filter itself, then its pin's name
     },
     [](IBaseFilter* filter) {
       ComPtr<IPin> pin;
       return filter->FindPin(OLESTR("Output"), pin.Receive()) == S_OK;
     }},
    {"LoadStream's copy of the name",
     [](ComPtr<IBaseFilter>* filter, IStream* stream) {
       HRESULT hr = CreateFilter(filter);
       if (FAILED(hr)) return hr;
       FailNthModuleAllocation(1);
       return LoadOf(filter->Get())->LoadStream(OLESTR("loaded"), stream, nullptr);
     },
     NameIsLoaded},
    {"GetLoadedName's task-memory copy of the name",
     [](ComPtr<IBaseFilter>* filter, IStream* stream) {
       HRESULT hr = CreateFilter(filter);
       if (SUCCEEDED(hr)) hr = LoadOf(filter->Get())->LoadStream(OLESTR("loaded"), stream, nullptr);
       if (FAILED(hr)) return hr;
       WCHAR* name = nullptr;
       PlatformFailNthCall(kFaultTaskMemory, 1);
       hr = LoadOf(filter->Get())->GetLoadedName(&name, nullptr);
       const bool delivered = name != nullptr;
       CoTaskMemFree(name);
       return SUCCEEDED(hr) && !delivered ? S_FALSE : hr;  // S_FALSE: success without a name
     },
     [](IBaseFilter*) { return true; }},
};

TEST_F(FailureSweep, NoSuccessWithoutItsData) {
  for (const SilentFailureCase& row : kSilentFailureCases) {
    SCOPED_TRACE(row.name);
    ScriptedStream stream(64);
    {
      ComPtr<IBaseFilter> filter;
      Reset();
      const HRESULT hr = row.call(&filter, &stream);
      Reset();
      EXPECT_NE(S_FALSE, hr) << "success without the name";
      if (SUCCEEDED(hr)) {
        EXPECT_TRUE(row.delivered(filter.Get())) << "success without its data";
      }
    }
    EXPECT_EQ(S_OK, DllCanUnloadNow());
    EXPECT_EQ(1, stream.RefCount());
  }
}

}  // namespace

}  // namespace streampull
