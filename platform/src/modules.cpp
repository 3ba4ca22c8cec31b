// Modules: shared objects loaded with the dynamic linker. An HMODULE is either the
// handle dlopen returned (what LoadLibraryA hands out) or any address inside the
// module (what a module learns about itself from dladdr).
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "windows.h"

namespace {

// The link map of the main program; every loaded object is on its chain.
link_map* MainProgram() {
  void* self = dlopen(nullptr, RTLD_NOW | RTLD_NOLOAD);
  link_map* map = nullptr;
  if (self) {
    dlinfo(self, RTLD_DI_LINKMAP, &map);
    dlclose(self);
  }
  return map;
}

// The loaded object `module` names, or null. A dlopen handle is the object's link map,
// so a handle is recognised by pointer comparison along the chain and never followed.
link_map* ModuleOf(HMODULE module, link_map* program) {
  for (link_map* map = program; map; map = map->l_next) {
    if (reinterpret_cast<void*>(map) == static_cast<void*>(module)) return map;
  }
  Dl_info info;
  void* extra = nullptr;
  if (dladdr1(module, &info, &extra, RTLD_DL_LINKMAP) == 0) return nullptr;
  return static_cast<link_map*>(extra);
}

// Copies `path` the system's way: truncated and terminated when too long, returning the
// buffer size with ERROR_INSUFFICIENT_BUFFER; otherwise the length without terminator.
template <typename Unit>
DWORD CopyPath(const Unit* path, size_t length, Unit* fileName, DWORD size) {
  if (length < size) {
    std::memcpy(fileName, path, (length + 1) * sizeof(Unit));
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(length);
  }
  if (size > 0) {
    std::memcpy(fileName, path, (size - 1) * sizeof(Unit));
    fileName[size - 1] = 0;
  }
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}

// The full file name of `module` (null: the program) as the file system spells it, or
// false with the last error set.
bool ModulePath(HMODULE module, char (&path)[PATH_MAX]) {
  link_map* program = MainProgram();
  link_map* map = module ? ModuleOf(module, program) : program;
  if (!map) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return false;
  }
  if (map == program || !map->l_name || !map->l_name[0]) {
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return false;
    }
    path[length] = 0;
  } else if (!realpath(map->l_name, path)) {
    // The name as the dynamic linker recorded it, when it cannot be resolved.
    if (std::strlen(map->l_name) >= sizeof path) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return false;
    }
    std::strcpy(path, map->l_name);
  }
  return true;
}

}  // namespace

PLATFORM_API BOOL WINAPI DisableThreadLibraryCalls(HMODULE) { return TRUE; }

PLATFORM_API DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
  if (!fileName && size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  char path[PATH_MAX];
  if (!ModulePath(module, path)) return 0;
  return CopyPath(path, std::strlen(path), fileName, size);
}

PLATFORM_API DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
  if (!fileName && size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  char path[PATH_MAX];
  if (!ModulePath(module, path)) return 0;
  // File names are bytes here; one that is not UTF-8 has no wide spelling, and a
  // replacement character would name another file.
  WCHAR wide[PATH_MAX];
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, PATH_MAX);
  if (length == 0) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  return CopyPath(wide, static_cast<size_t>(length - 1), fileName, size);
}

PLATFORM_API HMODULE WINAPI LoadLibraryA(LPCSTR fileName) {
  if (!fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  void* handle = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
  if (!handle) SetLastError(ERROR_MOD_NOT_FOUND);
  return static_cast<HMODULE>(handle);
}

PLATFORM_API FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName) {
  if (!module || !procName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  void* symbol = dlsym(module, procName);
  if (!symbol) SetLastError(ERROR_PROC_NOT_FOUND);
  return reinterpret_cast<FARPROC>(symbol);
}

PLATFORM_API BOOL WINAPI GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module) {
  if (!module) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *module = nullptr;
  const DWORD known =
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  if ((flags & ~known) != 0 || (moduleName && !(flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS))) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  link_map* program = MainProgram();
  link_map* map = moduleName
                      ? ModuleOf(reinterpret_cast<HMODULE>(const_cast<WCHAR*>(moduleName)), program)
                      : program;
  if (!map) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  // A handle of the dynamic linker's own counts one reference, which FreeLibrary gives back;
  // the program is named by the handle dlopen gives for it.
  const bool isProgram = map == program || !map->l_name || !map->l_name[0];
  void* handle =
      isProgram ? dlopen(nullptr, RTLD_NOW) : dlopen(map->l_name, RTLD_NOW | RTLD_NOLOAD);
  if (!handle) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  if (flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) dlclose(handle);
  *module = static_cast<HMODULE>(handle);
  return TRUE;
}

PLATFORM_API BOOL WINAPI FreeLibrary(HMODULE module) {
  if (!module || dlclose(module) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
