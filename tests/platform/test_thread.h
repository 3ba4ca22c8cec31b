// A platform thread running a callable; the destructor waits for it through its handle.
#pragma once

#include <windows.h>

#include <functional>
#include <utility>

class TestThread {
 public:
  explicit TestThread(std::function<void()> body) : body_(std::move(body)) {
    handle_ = CreateThread(nullptr, 0, &TestThread::Main, this, 0, &id_);
  }
  ~TestThread() { Join(); }
  TestThread(const TestThread&) = delete;
  TestThread& operator=(const TestThread&) = delete;

  void Join() {
    if (!handle_) return;
    WaitForSingleObject(handle_, INFINITE);
    CloseHandle(handle_);
    handle_ = nullptr;
  }
  HANDLE Handle() const { return handle_; }
  DWORD Id() const { return id_; }

 private:
  static DWORD WINAPI Main(LPVOID self) {
    static_cast<TestThread*>(self)->body_();
    return 0;
  }
  std::function<void()> body_;
  HANDLE handle_ = nullptr;
  DWORD id_ = 0;
};

// A short wait used only to check that something does NOT happen meanwhile.
constexpr DWORD kNotYet = 50;
