// WatchedThread: runs a callable on a thread of its own and lets the test wait until that
// thread is blocked (asleep in the kernel: in a lock, a wait, or a call a double holds) or
// has returned. A test checks that a call waits for something by state, never by
// sleeping: a thread seen asleep that has not returned is waiting.
//
// A thread can also sleep for a moment for reasons of its own (a contended allocator
// lock); WaitUntilBlocked therefore accepts the sleep only once the test's `reached`
// condition holds (the thread got to the call under test) and the thread is seen asleep
// twice in a row without having woken in between.
//
// The thread's state comes from /proc/self/task/<tid>/status on Linux, and on Windows
// from the system's list of threads (NtQuerySystemInformation: state Waiting and the
// count of context switches). The destructor joins the thread.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <winternl.h>

#include <vector>
#else
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <utility>

namespace streampull {

class WatchedThread {
 public:
  explicit WatchedThread(std::function<void()> body)
      : thread([this, body = std::move(body)] {
          tid.store(CurrentThreadId());
          body();
          returned.store(true);
        }) {}
  ~WatchedThread() { Join(); }
  WatchedThread(const WatchedThread&) = delete;
  WatchedThread& operator=(const WatchedThread&) = delete;

  // Waits until the thread is blocked (true) or has returned (false). `reached`, when
  // given, must hold as well before a sleep counts; it is polled from this thread.
  bool WaitUntilBlocked(const std::function<bool()>& reached = nullptr) {
    long lastSwitches = -1;
    for (;;) {
      if (returned.load()) return false;
      const long id = tid.load();
      long switches = -1;
      if (id != 0 && (!reached || reached()) && Asleep(id, &switches)) {
        if (switches == lastSwitches) return true;
        lastSwitches = switches;
      } else {
        lastSwitches = -1;
      }
      std::this_thread::yield();
    }
  }
  bool Returned() const { return returned.load(); }
  void Join() {
    if (thread.joinable()) thread.join();
  }

 private:
#ifdef _WIN32
  static long CurrentThreadId() { return static_cast<long>(GetCurrentThreadId()); }

  // TRUE when the thread waits in the kernel; its count of context switches (one at least
  // per wait) goes to *switches.
  static bool Asleep(long id, long* switches) {
    // The record of each process is followed by one record per thread.
    static_assert(sizeof(SYSTEM_PROCESS_INFORMATION) == (sizeof(void*) == 8 ? 0x100 : 0xB8),
                  "the process record has the system's size");
    typedef LONG(NTAPI * QueryFunction)(SYSTEM_INFORMATION_CLASS, PVOID, ULONG, PULONG);
    static const QueryFunction query = reinterpret_cast<QueryFunction>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (query == nullptr) return false;
    std::vector<BYTE> buffer(1 << 20);
    for (;;) {
      ULONG needed = 0;
      const LONG status = query(SystemProcessInformation, buffer.data(),
                                static_cast<ULONG>(buffer.size()), &needed);
      if (status == static_cast<LONG>(0xC0000004L)) {  // STATUS_INFO_LENGTH_MISMATCH
        buffer.resize(needed + (1 << 16));
        continue;
      }
      if (status < 0) return false;
      break;
    }
    const DWORD process = GetCurrentProcessId();
    const BYTE* at = buffer.data();
    for (;;) {
      const auto* info = reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(at);
      if (static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(info->UniqueProcessId)) == process) {
        const auto* threads = reinterpret_cast<const SYSTEM_THREADS*>(info + 1);
        for (ULONG i = 0; i < info->NumberOfThreads; ++i) {
          const ULONG_PTR thread = reinterpret_cast<ULONG_PTR>(threads[i].ClientId.UniqueThread);
          if (static_cast<long>(thread) != id) continue;
          *switches = static_cast<long>(threads[i].ContextSwitchCount);
          return threads[i].State == StateWait;
        }
        return false;
      }
      if (info->NextEntryOffset == 0) return false;
      at += info->NextEntryOffset;
    }
  }
#else
  static long CurrentThreadId() { return static_cast<long>(syscall(SYS_gettid)); }

  // TRUE when the thread sleeps in the kernel; its count of voluntary switches (one per
  // sleep) goes to *switches.
  static bool Asleep(long id, long* switches) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%ld/status", id);
    const int file = open(path, O_RDONLY);
    if (file < 0) return false;
    char text[4096];
    const ssize_t size = read(file, text, sizeof text - 1);
    close(file);
    if (size <= 0) return false;
    text[size] = 0;
    const char* state = std::strstr(text, "\nState:");
    const char* count = std::strstr(text, "\nvoluntary_ctxt_switches:");
    if (state == nullptr || count == nullptr) return false;
    state += std::strlen("\nState:");
    while (*state == ' ' || *state == '\t') ++state;
    *switches = std::strtol(count + std::strlen("\nvoluntary_ctxt_switches:"), nullptr, 10);
    return *state == 'S' || *state == 'D';
  }

#endif

  std::atomic<long> tid{0};
  std::atomic<bool> returned{false};
  std::thread thread;  // last: started once the fields above exist
};

}  // namespace streampull
