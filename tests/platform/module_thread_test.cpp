// Module references taken by address and given back by a thread as it ends
// (GetModuleHandleExW, FreeLibraryAndExitThread), and the performance counter.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// The platform library's file name, found from one of its functions.
std::string FileNameOf(HMODULE module) {
  char name[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameA(module, name, sizeof name);
  return length > 0 && length < sizeof name ? std::string(name, length) : std::string();
}

// The module holding an address, named by the handle FreeLibrary takes back.
TEST(ModuleHandleByAddress, NamesTheModuleThatHoldsTheAddress) {
  const LPCWSTR inPlatform = reinterpret_cast<LPCWSTR>(&GetTickCount);
  HMODULE module = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, inPlatform, &module));
  ASSERT_NE(module, nullptr);
  EXPECT_NE(FileNameOf(module).find("streampull_platform"), std::string::npos)
      << FileNameOf(module);
  HMODULE again = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      inPlatform, &again));
  EXPECT_EQ(again, module) << "the same module, named by the same handle";
  EXPECT_TRUE(FreeLibrary(module));

  // The program itself, by an address of its own and by a null name.
  static const int inProgram = 0;
  HMODULE program = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                 reinterpret_cast<LPCWSTR>(&inProgram), &program));
  EXPECT_EQ(FileNameOf(program), FileNameOf(nullptr));
  EXPECT_TRUE(FreeLibrary(program));
  ASSERT_TRUE(GetModuleHandleExW(0, nullptr, &program));
  EXPECT_TRUE(FreeLibrary(program));
}

TEST(ModuleHandleByAddress, Refusals) {
  const struct {
    const char* name;
    DWORD flags;
    bool heapAddress;
    bool nullOut;
    DWORD error;
  } cases[] = {
      {"no out-parameter", GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, false, true,
       ERROR_INVALID_PARAMETER},
      {"an address in no module", GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, true, false,
       ERROR_MOD_NOT_FOUND},
      {"a name", 0, false, false, ERROR_NOT_SUPPORTED},
      {"pinning", GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN, false,
       false, ERROR_NOT_SUPPORTED},
  };
  std::unique_ptr<char[]> heap(new char[64]);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HMODULE module = reinterpret_cast<HMODULE>(1);
    const LPCWSTR address = c.heapAddress ? reinterpret_cast<LPCWSTR>(heap.get())
                                          : reinterpret_cast<LPCWSTR>(&GetTickCount);
    SetLastError(0);
    EXPECT_FALSE(GetModuleHandleExW(c.flags, address, c.nullOut ? nullptr : &module));
    EXPECT_EQ(GetLastError(), c.error);
    if (!c.nullOut) {
      EXPECT_EQ(module, nullptr);
    }
  }
}

// Gives back the reference in `parameter` and ends the thread with 42, from inside a
// frame below the routine's.
[[noreturn]] void Leave(HMODULE module) { FreeLibraryAndExitThread(module, 42); }

DWORD WINAPI LeaveThroughFreeLibrary(LPVOID parameter) { Leave(static_cast<HMODULE>(parameter)); }

// A thread made by CreateThread ends inside FreeLibraryAndExitThread with its exit code
// (not the routine's) and its handle signalled; the reference it gave back was its own.
TEST(FreeLibraryAndExitThread, EndsTheThreadWithItsCode) {
  const std::string path = FileNameOf(reinterpret_cast<HMODULE>(&GetTickCount));
  ASSERT_FALSE(path.empty());
  HMODULE module = nullptr;
  // A second reference on the platform library, for the thread to give back.
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                 reinterpret_cast<LPCWSTR>(&GetTickCount), &module));
  HANDLE thread = CreateThread(nullptr, 0, LeaveThroughFreeLibrary, module, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);
  CloseHandle(thread);
  // Still loaded: the program's own reference is left.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(handle, nullptr);
  if (handle) dlclose(handle);
}

TEST(PerformanceCounter, CountsForwardInNanoseconds) {
  LARGE_INTEGER frequency, first, second;
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  EXPECT_EQ(frequency.QuadPart, 1000000000LL);
  ASSERT_TRUE(QueryPerformanceCounter(&first));
  Sleep(2);
  ASSERT_TRUE(QueryPerformanceCounter(&second));
  EXPECT_GE(second.QuadPart - first.QuadPart, 2000000LL);
  EXPECT_FALSE(QueryPerformanceCounter(nullptr));
  EXPECT_FALSE(QueryPerformanceFrequency(nullptr));
}

}  // namespace
