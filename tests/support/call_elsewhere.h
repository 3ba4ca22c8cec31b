// CallElsewhere: makes a call on a thread of its own while the test's thread is inside
// foreign code that the module called (a peer's ReceiveConnection, a callback's last
// Release), and tells whether that call returned while the foreign code waited for it.
//
// The module must not hold, across a call out, a lock that such a call needs. If it does,
// the call cannot return before the foreign code does, and foreign code that waits for
// the call would wait for ever. So the wait has a fail-safe: after kFailSafe it gives up
// and reports that the call did not return; the foreign code then returns, the module
// leaves its lock, and the call finishes (the destructor joins the thread). The fail-safe
// is far longer than any such call takes: it measures no speed, it turns a hang into a
// failure.
//
// Ownership: the test owns the object; it must outlive the call out in which StartAndWait
// runs, so that a call left waiting is joined only once the module has let it go.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace streampull {

class CallElsewhere {
 public:
  static constexpr std::chrono::seconds kFailSafe{20};

  explicit CallElsewhere(std::function<void()> call) : call(std::move(call)) {}
  ~CallElsewhere() { Join(); }
  CallElsewhere(const CallElsewhere&) = delete;
  CallElsewhere& operator=(const CallElsewhere&) = delete;

  // Starts the call and waits until it has returned (true) or the fail-safe has passed
  // (false).
  bool StartAndWait() {
    thread = std::thread([this] {
      call();
      std::lock_guard<std::mutex> guard(lock);
      returned = true;
      changed.notify_all();
    });
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, kFailSafe, [this] { return returned; });
  }
  // Waits for the call to return, fail-safe or not; what it wrote may then be read.
  void Join() {
    if (thread.joinable()) thread.join();
  }

 private:
  std::function<void()> call;
  std::mutex lock;
  std::condition_variable changed;
  bool returned = false;  // guarded by `lock`
  std::thread thread;     // last: started once the fields above exist
};

}  // namespace streampull
