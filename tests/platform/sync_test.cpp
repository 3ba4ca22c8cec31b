// Events, semaphores, waits, threads and critical sections behave as on Windows.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <vector>

namespace {

// A short wait used only to check that something does NOT happen.
constexpr DWORD kNotYet = 50;

// A thread running a lambda, joined through its handle on destruction.
class TestThread {
 public:
  template <typename F>
  explicit TestThread(F body) : body_(body) {
    handle_ = CreateThread(nullptr, 0, &TestThread::Main, this, 0, &id_);
  }
  ~TestThread() {
    if (handle_) {
      WaitForSingleObject(handle_, INFINITE);
      CloseHandle(handle_);
    }
  }
  HANDLE Handle() const { return handle_; }
  DWORD Id() const { return id_; }

 private:
  static DWORD WINAPI Main(LPVOID self) {
    static_cast<TestThread*>(self)->body_();
    return 7;
  }
  std::function<void()> body_;
  HANDLE handle_ = nullptr;
  DWORD id_ = 0;
};

struct EventCase {
  const char* name;
  BOOL manualReset;
  int waiters;
  int expectedReleasedBySingleSet;
  bool signalledAfterwards;
};

class EventRelease : public ::testing::TestWithParam<EventCase> {};

// One SetEvent with two waiting threads: an automatic-reset event releases exactly one
// and is reset by that wait; a manual-reset event releases all and stays signalled.
TEST_P(EventRelease, SingleSetReleasesExpectedWaiters) {
  const EventCase& c = GetParam();
  HANDLE event = CreateEventA(nullptr, c.manualReset, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  HANDLE started = CreateSemaphoreA(nullptr, 0, 100, nullptr);
  HANDLE released = CreateSemaphoreA(nullptr, 0, 100, nullptr);
  {
    std::vector<std::unique_ptr<TestThread>> threads;
    for (int i = 0; i < c.waiters; ++i) {
      threads.emplace_back(new TestThread([&] {
        ReleaseSemaphore(started, 1, nullptr);
        EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
        ReleaseSemaphore(released, 1, nullptr);
      }));
    }
    for (int i = 0; i < c.waiters; ++i)
      ASSERT_EQ(WaitForSingleObject(started, INFINITE), WAIT_OBJECT_0);
    ASSERT_TRUE(SetEvent(event));
    for (int i = 0; i < c.expectedReleasedBySingleSet; ++i) {
      EXPECT_EQ(WaitForSingleObject(released, INFINITE), WAIT_OBJECT_0);
    }
    EXPECT_EQ(WaitForSingleObject(released, kNotYet), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(event, 0), c.signalledAfterwards ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
    // Release whoever is still waiting so that the threads can be joined.
    for (int i = c.expectedReleasedBySingleSet; i < c.waiters; ++i)
      SetEvent(event), WaitForSingleObject(released, INFINITE);
  }
  CloseHandle(released);
  CloseHandle(started);
  CloseHandle(event);
}

INSTANTIATE_TEST_SUITE_P(Events, EventRelease,
                         ::testing::Values(EventCase{"AutoReset", FALSE, 2, 1, false},
                                           EventCase{"ManualReset", TRUE, 2, 2, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
