// Base types and kernel services (Linux stand-in for the SDK header of the same name).
// Integer widths follow the Windows ABI on every build: LONG, ULONG, DWORD, BOOL and
// HRESULT are 32-bit also in 64-bit builds; the *_PTR types are pointer-sized.
#pragma once

#include <cstddef>
#include <cstdint>

#include "guiddef.h"
#include "winerror.h"

#define WINAPI
#define WINAPIV
#define APIENTRY
#define CALLBACK
#define STDMETHODCALLTYPE
#define STDAPICALLTYPE
#define STDAPI extern "C" HRESULT
#define STDAPI_(type) extern "C" type
#define DECLSPEC_NOTHROW
#define FAR
#define NEAR
#define CONST const
#define VOID void

#ifndef PLATFORM_API
#define PLATFORM_API extern "C" __attribute__((visibility("default")))
#endif

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int32_t BOOL;
typedef int32_t INT;
typedef uint32_t UINT;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef char CHAR;
typedef unsigned char UCHAR;
typedef char16_t WCHAR;
typedef WCHAR OLECHAR;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef int64_t INT64;
typedef uint64_t UINT64;
typedef uint64_t DWORD64;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef ULONG_PTR SIZE_T;
typedef LONG_PTR SSIZE_T;
typedef float FLOAT;
typedef double DOUBLE;

typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef BYTE* PBYTE;
typedef BYTE* LPBYTE;
typedef const BYTE* LPCBYTE;
typedef DWORD* PDWORD;
typedef DWORD* LPDWORD;
typedef LONG* PLONG;
typedef LONG* LPLONG;
typedef BOOL* PBOOL;
typedef BOOL* LPBOOL;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef WCHAR* PWSTR;
typedef const WCHAR* PCWSTR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
typedef OLECHAR* BSTR;

typedef void* HANDLE;
typedef HANDLE* LPHANDLE;
typedef struct HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef struct HKEY__* HKEY;
typedef HKEY* PHKEY;
typedef struct HWND__* HWND;
typedef LONG LSTATUS;

#define TRUE 1
#define FALSE 0
#define MAX_PATH 260
#define INFINITE 0xFFFFFFFFu
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)

#define OLESTR(str) u##str
#define TEXT(str) str

typedef union _LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;

typedef union _ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  ULONGLONG QuadPart;
} ULARGE_INTEGER, *PULARGE_INTEGER;

typedef struct _FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME, *PFILETIME, *LPFILETIME;

typedef struct _SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// Critical section. The layout is private to the platform library; callers only hold
// the storage. Large enough for a recursive lock on every Linux ABI we build for.
typedef struct _CRITICAL_SECTION {
  alignas(8) unsigned char opaque[64];
} CRITICAL_SECTION, *PCRITICAL_SECTION, *LPCRITICAL_SECTION;

// Condition variable: one pointer-sized word, zero when idle (CONDITION_VARIABLE_INIT or
// InitializeConditionVariable); it needs no deletion.
typedef struct _RTL_CONDITION_VARIABLE {
  PVOID Ptr;
} CONDITION_VARIABLE, *PCONDITION_VARIABLE;
#define CONDITION_VARIABLE_INIT \
  { 0 }

typedef struct _SYSTEM_INFO {
  WORD wProcessorArchitecture;
  WORD wReserved;
  DWORD dwPageSize;
  LPVOID lpMinimumApplicationAddress;
  LPVOID lpMaximumApplicationAddress;
  DWORD_PTR dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
} SYSTEM_INFO, *LPSYSTEM_INFO;

typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID parameter);
typedef void* FARPROC;

// Wait results.
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64

// Virtual memory.
#define MEM_COMMIT 0x00001000u
#define MEM_RESERVE 0x00002000u
#define MEM_DECOMMIT 0x00004000u
#define MEM_RELEASE 0x00008000u
#define PAGE_NOACCESS 0x01u
#define PAGE_READONLY 0x02u
#define PAGE_READWRITE 0x04u

// GetModuleHandleExW flags.
#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001u
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002u
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004u

// Module entry reasons.
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

#define CP_ACP 0u
#define CP_UTF8 65001u
#define MB_ERR_INVALID_CHARS 0x00000008u
#define WC_ERR_INVALID_CHARS 0x00000080u
#define STILL_ACTIVE 259u

// Critical sections.
PLATFORM_API void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section);
PLATFORM_API void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section);
PLATFORM_API void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section);
PLATFORM_API void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section);
PLATFORM_API BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION section);

// Condition variables. SleepConditionVariableCS leaves `section` (which the caller has
// entered exactly once), sleeps until the variable is woken or `timeoutMs` (or INFINITE)
// has passed, and enters the section again before it returns: TRUE when woken (a wake-up
// may also come without a Wake call, so callers test their condition again), FALSE with
// ERROR_TIMEOUT when the time ran out. A Wake call releases the threads asleep on the
// variable at that moment: WakeConditionVariable at least one of them, WakeAll all.
PLATFORM_API void WINAPI InitializeConditionVariable(PCONDITION_VARIABLE condition);
PLATFORM_API BOOL WINAPI SleepConditionVariableCS(PCONDITION_VARIABLE condition,
                                                  PCRITICAL_SECTION section, DWORD timeoutMs);
PLATFORM_API void WINAPI WakeConditionVariable(PCONDITION_VARIABLE condition);
PLATFORM_API void WINAPI WakeAllConditionVariable(PCONDITION_VARIABLE condition);

// Events, semaphores, threads and waits. A HANDLE names an event, a semaphore or a
// thread; waiting on anything else gives WAIT_FAILED with ERROR_INVALID_HANDLE. Named
// objects, suspended thread creation (creationFlags other than 0) and
// WaitForMultipleObjects with waitAll = TRUE are not offered (ERROR_NOT_SUPPORTED /
// ERROR_INVALID_PARAMETER). A thread handle is signalled once the thread's routine has
// returned.
PLATFORM_API HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset,
                                        BOOL initialState, LPCSTR name);
PLATFORM_API BOOL WINAPI SetEvent(HANDLE event);
PLATFORM_API BOOL WINAPI ResetEvent(HANDLE event);
PLATFORM_API HANDLE WINAPI CreateSemaphoreA(LPSECURITY_ATTRIBUTES attributes, LONG initialCount,
                                            LONG maximumCount, LPCSTR name);
PLATFORM_API BOOL WINAPI ReleaseSemaphore(HANDLE semaphore, LONG releaseCount,
                                          LPLONG previousCount);
PLATFORM_API HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                                        LPTHREAD_START_ROUTINE routine, LPVOID parameter,
                                        DWORD creationFlags, LPDWORD threadId);
PLATFORM_API BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
PLATFORM_API DWORD WINAPI GetCurrentThreadId(void);
PLATFORM_API DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD timeoutMs);
PLATFORM_API DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                                 DWORD timeoutMs);
PLATFORM_API BOOL WINAPI CloseHandle(HANDLE handle);
PLATFORM_API void WINAPI Sleep(DWORD milliseconds);
PLATFORM_API DWORD WINAPI GetTickCount(void);
// A monotonic counter of QueryPerformanceFrequency ticks per second (here nanoseconds).
PLATFORM_API BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count);
PLATFORM_API BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency);

// Last error.
PLATFORM_API DWORD WINAPI GetLastError(void);
PLATFORM_API void WINAPI SetLastError(DWORD error);

// Interlocked operations on 32-bit counters.
PLATFORM_API LONG WINAPI InterlockedIncrement(LONG volatile* value);
PLATFORM_API LONG WINAPI InterlockedDecrement(LONG volatile* value);
PLATFORM_API LONG WINAPI InterlockedExchange(LONG volatile* target, LONG value);
PLATFORM_API LONG WINAPI InterlockedCompareExchange(LONG volatile* target, LONG exchange,
                                                    LONG comparand);
PLATFORM_API LONG WINAPI InterlockedExchangeAdd(LONG volatile* target, LONG value);

// Virtual memory and system information.
PLATFORM_API LPVOID WINAPI VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType,
                                        DWORD protect);
PLATFORM_API BOOL WINAPI VirtualFree(LPVOID address, SIZE_T size, DWORD freeType);
PLATFORM_API void WINAPI GetSystemInfo(LPSYSTEM_INFO info);

// Modules.
PLATFORM_API BOOL WINAPI DisableThreadLibraryCalls(HMODULE module);
PLATFORM_API DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);
// File names are bytes on Linux: one that is not valid UTF-8 has no wide form and gives 0
// with ERROR_NO_UNICODE_TRANSLATION.
PLATFORM_API DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
PLATFORM_API HMODULE WINAPI LoadLibraryA(LPCSTR fileName);
PLATFORM_API FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName);
PLATFORM_API BOOL WINAPI FreeLibrary(HMODULE module);
// The module that contains the address `moduleName` (with
// GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS; a null name is the program), with one more
// reference on it for FreeLibrary to give back, unless the flags say
// GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT. Lookups by name and pinning are not offered
// (ERROR_NOT_SUPPORTED). FALSE with a null *module when nothing contains the address.
PLATFORM_API BOOL WINAPI GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module);
// Gives back one reference on `module` and ends the calling thread with `exitCode`, so that
// a thread running a module's code can drop that module's last reference: the thread has
// left the module's frames before the module goes (for a thread made by CreateThread; any
// other thread ends through pthread_exit after FreeLibrary). Never returns.
PLATFORM_API __attribute__((noreturn)) void WINAPI FreeLibraryAndExitThread(HMODULE module,
                                                                            DWORD exitCode);

// Text. The active ANSI code page is UTF-8.
PLATFORM_API int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int textLength,
                                            LPWSTR wide, int wideLength);
PLATFORM_API int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide,
                                            int wideLength, LPSTR text, int textLength,
                                            LPCSTR defaultChar, LPBOOL usedDefaultChar);
PLATFORM_API int WINAPI lstrlenA(LPCSTR text);
PLATFORM_API int WINAPI lstrlenW(LPCWSTR text);
// Supports %s, %ls, %S, %d, %i, %u, %x, %X, %c, %% with optional '0' flag and width;
// writes at most 1024 bytes like the system's.
PLATFORM_API int WINAPIV wsprintfA(LPSTR buffer, LPCSTR format, ...);

#include "winreg.h"
