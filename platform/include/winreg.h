// Registry (Linux stand-in). HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE are separate,
// initially empty trees. HKEY_CLASSES_ROOT, the root the module uses, is the merged view
// of HKEY_CURRENT_USER\Software\Classes over HKEY_LOCAL_MACHINE\Software\Classes, as on
// Windows: a key is read from the user's classes when it is there, else from the
// machine's; a subkey listing is the union of both; a change to an existing key (its
// values, its deletion) goes where the key is, and a new key is made in the machine's
// classes. A key opened through HKEY_CLASSES_ROOT is the side's key that the view found
// when it was opened and stays that key (its values, ERROR_KEY_DELETED once it is
// deleted), whatever is later made or deleted on the other side; its subkeys are looked
// up, listed, made and deleted through the view. RegOverridePredefKey maps a predefined
// key to another open key for the whole process (registration maps HKEY_CLASSES_ROOT to
// one side's classes with it for the filter mapper's calls).
//
// Semantics follow Windows: key and value names compare case-insensitively (ASCII
// letters) and keep the case they were created with; subkeys enumerate in
// case-insensitive alphabetical order; the default value of a key has the empty name
// (a null or "" value name); RegDeleteKeyA refuses a key that still has subkeys with
// ERROR_ACCESS_DENIED; RegSetValueA ignores its length argument and stores the
// string with its terminator; a handle whose key was deleted answers
// ERROR_KEY_DELETED. Every function is thread-safe. Results are Win32 error codes.
//
// Where the registry lives: in memory for the life of the process, unless the
// environment variable SP_REGISTRY_FILE names a file when the registry is first used
// (or a test calls PlatformRegistryUseFile, registry_test_controls.h). A file-backed
// registry is shared by every process naming the same file: each change re-reads the
// file under an exclusive lock (an flock on "<file>.lock"), applies the change and
// writes the whole registry to "<file>.tmp", which is then renamed over the file, so
// concurrent writers lose nothing and a crash mid-write leaves the previous file
// whole. Reads pick up other processes' changes. A file that is damaged is refused:
// every call answers ERROR_REGISTRY_CORRUPT and a message naming the file goes to
// stderr; the file is left untouched. A missing or empty file is an empty registry.
#pragma once

#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)((LONG)0x80000000))
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)((LONG)0x80000001))
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))

#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
#define REG_MULTI_SZ 7u

#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_READ 0x20019u
#define KEY_WRITE 0x20006u
#define KEY_ALL_ACCESS 0xF003Fu
#ifndef MAXIMUM_ALLOWED
#define MAXIMUM_ALLOWED 0x02000000u
#endif

typedef DWORD REGSAM;

PLATFORM_API LSTATUS WINAPI RegCreateKeyA(HKEY key, LPCSTR subKey, PHKEY result);
PLATFORM_API LSTATUS WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired,
                                          PHKEY result);
PLATFORM_API LSTATUS WINAPI RegSetValueA(HKEY key, LPCSTR subKey, DWORD type, LPCSTR data,
                                         DWORD dataLength);
PLATFORM_API LSTATUS WINAPI RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type,
                                           const BYTE* data, DWORD dataLength);
// The wide form stores string data (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ: UTF-16 with an
// even byte count) as ANSI text, as the A functions read it back; ill-formed UTF-16 is
// refused with ERROR_NO_UNICODE_TRANSLATION rather than stored altered.
PLATFORM_API LSTATUS WINAPI RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type,
                                           const BYTE* data, DWORD dataLength);
PLATFORM_API LSTATUS WINAPI RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved,
                                             LPDWORD type, LPBYTE data, LPDWORD dataLength);
PLATFORM_API LSTATUS WINAPI RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength,
                                          LPDWORD reserved, LPSTR className, LPDWORD classLength,
                                          PFILETIME lastWriteTime);
PLATFORM_API LSTATUS WINAPI RegDeleteKeyA(HKEY key, LPCSTR subKey);
PLATFORM_API LSTATUS WINAPI RegDeleteValueA(HKEY key, LPCSTR valueName);
PLATFORM_API LSTATUS WINAPI RegCloseKey(HKEY key);
// Maps the predefined key `key` to the open key `newKey` (not a predefined key; it may be
// closed afterwards), or with a null `newKey` restores the default mapping. Handles
// opened before the call keep their key. ERROR_INVALID_HANDLE for any other key.
PLATFORM_API LSTATUS WINAPI RegOverridePredefKey(HKEY key, HKEY newKey);
