#include "module/self_registration.h"

#include <strmif.h>
#include <uuids.h>

#include <cstring>

#include "foundation/auto_lock.h"
#include "foundation/registry_key.h"
#include "foundation/status_codes.h"
#include "module/class_table.h"
#include "module/module_entry.h"
#include "registration/mapper_registration.h"
#include "registration/mapper_session.h"

namespace streampull {

CritLock classesRootMappingLock;

namespace {

// wsprintfA writes at most 1024 characters and a terminator.
const int kFormatScratchSize = 1025;

const HRESULT kTextTooLong = HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);

// Formats one wide text into a MAX_PATH buffer as ANSI. The text is formatted into a
// scratch buffer that wsprintfA cannot overrun and copied only when it fits, so the
// registry never sees a cut name or path.
HRESULT FormatAnsi(char (&out)[MAX_PATH], const char* format, const WCHAR* text) {
  char scratch[kFormatScratchSize];
  const int length = wsprintfA(scratch, format, text);
  if (length < 0 || length >= MAX_PATH) return kTextTooLong;
  std::memcpy(out, scratch, static_cast<size_t>(length) + 1);
  return S_OK;
}

// "CLSID\{...}" for a class identifier.
HRESULT FormatClassKeyName(REFCLSID classId, char (&keyName)[MAX_PATH]) {
  WCHAR classText[39];
  if (StringFromGUID2(classId, classText, 39) == 0) return E_UNEXPECTED;
  return FormatAnsi(keyName, "CLSID\\%ls", classText);
}

DWORD TextBytes(const char* text) { return static_cast<DWORD>(lstrlenA(text) + 1); }

// Hands every row's registration record to the mapper that could be created.
HRESULT RegisterWithMapper(IFilterMapper2* mapper2, IFilterMapper* mapper,
                           RegistrationAction action, HRESULT status) {
  for (int row = 0; row < ClassTableSize; ++row) {
    const FilterSetupInfo* record = ClassTable[row].setupInfo;
    if (record == nullptr) continue;
    status = mapper2 != nullptr ? RegisterWithFilterMapper2(record, mapper2, action)
                                : RegisterWithFilterMapper(record, mapper, action);
    if (FAILED(status)) break;
  }
  return status;
}

// The module's own path, asked for in wide characters: the ANSI form of a path is lossy
// for a folder name outside the ANSI code page, and would register a file that does not
// exist (or, through best-fit mapping, another one).
HRESULT ModulePath(WCHAR (&path)[MAX_PATH]) {
  const DWORD pathLength = GetModuleFileNameW(moduleHandle, path, MAX_PATH);
  if (pathLength == 0) return HResultFromLastError();
  // A result that fills the buffer means the path was cut; registering a cut path
  // would point COM at a file that does not exist.
  if (pathLength >= MAX_PATH) return kTextTooLong;
  return S_OK;
}

// Equal ignoring the case of ASCII letters.
bool SameWordIgnoringCase(const WCHAR* text, const char* word) {
  for (;; ++text, ++word) {
    WCHAR c = *text;
    if (c >= 'A' && c <= 'Z') c = static_cast<WCHAR>(c - 'A' + 'a');
    if (c != static_cast<WCHAR>(*word)) return false;
    if (*word == '\0') return true;
  }
}

// HKEY_CLASSES_ROOT mapped to another open key for the process, for as long as the
// object lives: the mapping is restored (to the default) when Restore is called or the
// object goes, whichever comes first.
class ClassesRootRedirect {
 public:
  explicit ClassesRootRedirect(HKEY target)
      : status_(HResultFromWin32(RegOverridePredefKey(HKEY_CLASSES_ROOT, target))) {}
  ~ClassesRootRedirect() { Restore(); }
  ClassesRootRedirect(const ClassesRootRedirect&) = delete;
  ClassesRootRedirect& operator=(const ClassesRootRedirect&) = delete;

  // S_OK when the mapping is in place, else why it could not be made.
  HRESULT Status() const { return status_; }

  // Restores the default mapping; answers the failure to do so.
  HRESULT Restore() {
    if (FAILED(status_) || restored_) return S_OK;
    restored_ = true;
    return HResultFromWin32(RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr));
  }

 private:
  const HRESULT status_;
  bool restored_ = false;
};

// The mapper's calls for every row with HKEY_CLASSES_ROOT mapped to `classes`: the mapper
// takes no key and writes through HKEY_CLASSES_ROOT. The mapping is process-wide, so it
// is made under classesRootMappingLock, for these calls only, and undone before the lock
// is released. The mapper was made before (finding its own class must not depend on the
// mapping) and is released after.
HRESULT RegisterWithMapperIn(HKEY classes, IFilterMapper2* mapper2, IFilterMapper* mapper,
                             RegistrationAction action) {
  const AutoLock hold(&classesRootMappingLock);
  ClassesRootRedirect redirect(classes);
  HRESULT result = redirect.Status();
  if (SUCCEEDED(result)) result = RegisterWithMapper(mapper2, mapper, action, S_OK);
  const HRESULT restored = redirect.Restore();
  return FAILED(result) ? result : restored;
}

}  // namespace

HRESULT RegisterModuleIn(HKEY hive, RegistrationAction action) {
  const bool registering = action == RegistrationAction::kRegister;
  // Only registering writes the module's path, so only registering asks for it: a module
  // in a folder whose name has no wide spelling can still be unregistered.
  WCHAR path[MAX_PATH] = {};
  if (registering) {
    const HRESULT pathStatus = ModulePath(path);
    if (FAILED(pathStatus)) return pathStatus;
  }

  RegistryKey classes;
  const char kClasses[] = "Software\\Classes";
  const LSTATUS opened = registering
                             ? RegCreateKeyA(hive, kClasses, classes.Receive())
                             : RegOpenKeyExA(hive, kClasses, 0, KEY_ALL_ACCESS, classes.Receive());
  if (!registering && opened == ERROR_FILE_NOT_FOUND) return S_OK;  // nothing registered
  if (opened != ERROR_SUCCESS) return HResultFromWin32(opened);

  if (registering) {
    const HRESULT servers = RegisterServers(classes.Get(), path, action);
    if (FAILED(servers)) return servers;
  }

  HRESULT status = WithFilterMapper(
      MapperChoice::kSecondVersionFirst, [&](IFilterMapper2* mapper2, IFilterMapper* mapper) {
        return RegisterWithMapperIn(classes.Get(), mapper2, mapper, action);
      });

  if (SUCCEEDED(status) && !registering) status = RegisterServers(classes.Get(), nullptr, action);
  return status;
}

HRESULT RegisterModule(RegistrationAction action) {
  return RegisterModuleIn(HKEY_LOCAL_MACHINE, action);
}

HRESULT RegisterModuleForUser(RegistrationAction action) {
  return RegisterModuleIn(HKEY_CURRENT_USER, action);
}

HRESULT RegisterServers(HKEY classes, const WCHAR* modulePath, RegistrationAction action) {
  HRESULT result = S_OK;
  for (int row = 0; row < ClassTableSize; ++row) {
    const FactoryTemplate& entry = ClassTable[row];
    if (action == RegistrationAction::kRegister) {
      const HRESULT status = RegisterServer(classes, *entry.classId, entry.name, modulePath,
                                            OLESTR("Both"), OLESTR("InprocServer32"));
      if (FAILED(status)) return status;
      continue;
    }
    // Unregistering goes on with the other rows after a failure, so that as much as
    // possible is removed, and reports the first failure.
    char keyName[MAX_PATH];
    HRESULT status = FormatClassKeyName(*entry.classId, keyName);
    if (SUCCEEDED(status)) status = DeleteKeyTree(classes, keyName);
    if (FAILED(status) && SUCCEEDED(result)) result = status;
  }
  return result;
}

HRESULT RegisterServer(HKEY classes, CLSID classId, const WCHAR* name, const WCHAR* modulePath,
                       const WCHAR* threadingModel, const WCHAR* serverKind) {
  // Every text is formatted before the first key is written, so a text that does not
  // fit leaves the registry untouched. The module path stays wide: it is written as it
  // is, in at most MAX_PATH characters with its terminator.
  char keyName[MAX_PATH];
  char nameText[MAX_PATH];
  char serverKindText[MAX_PATH];
  char threadingModelText[MAX_PATH];
  HRESULT status = FormatClassKeyName(classId, keyName);
  if (SUCCEEDED(status)) status = FormatAnsi(nameText, "%ls", name);
  if (SUCCEEDED(status)) status = FormatAnsi(serverKindText, "%ls", serverKind);
  if (SUCCEEDED(status) && lstrlenW(modulePath) >= MAX_PATH) status = kTextTooLong;
  if (SUCCEEDED(status)) status = FormatAnsi(threadingModelText, "%ls", threadingModel);
  if (FAILED(status)) return status;

  RegistryKey classKey;
  LSTATUS code = RegCreateKeyA(classes, keyName, classKey.Receive());
  if (code != ERROR_SUCCESS) return HResultFromWin32(code);

  code = RegSetValueA(classKey.Get(), nullptr, REG_SZ, nameText, TextBytes(nameText));
  if (code != ERROR_SUCCESS) return HResultFromWin32(code);

  RegistryKey serverKey;
  code = RegCreateKeyA(classKey.Get(), serverKindText, serverKey.Receive());
  if (code != ERROR_SUCCESS) return HResultFromWin32(code);

  code =
      RegSetValueExW(serverKey.Get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(modulePath),
                     static_cast<DWORD>((lstrlenW(modulePath) + 1) * sizeof(WCHAR)));
  if (code != ERROR_SUCCESS) return HResultFromWin32(code);

  code = RegSetValueExA(serverKey.Get(), "ThreadingModel", 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(threadingModelText),
                        TextBytes(threadingModelText));
  return HResultFromWin32(code);
}

HRESULT DeleteKeyTree(HKEY parent, const char* subKey) {
  if (subKey == nullptr || subKey[0] == '\0') return E_FAIL;

  RegistryKey key;
  const LSTATUS opened = RegOpenKeyExA(parent, subKey, 0, MAXIMUM_ALLOWED, key.Receive());
  if (opened == ERROR_FILE_NOT_FOUND) return S_OK;  // nothing to delete
  if (opened != ERROR_SUCCESS) return HResultFromWin32(opened);

  // Each deleted child disappears, so the child at index 0 is asked for every time. A
  // child that survives its deletion would come back at index 0 forever: the walk stops
  // at the first child whose deletion fails or that is still there afterwards.
  HRESULT status = S_OK;
  char child[MAX_PATH];
  char previous[MAX_PATH];
  previous[0] = '\0';
  for (;;) {
    DWORD childLength = MAX_PATH;
    if (RegEnumKeyExA(key.Get(), 0, child, &childLength, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    if (previous[0] != '\0' && std::strcmp(previous, child) == 0) {
      status = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
      break;
    }
    status = DeleteKeyTree(key.Get(), child);
    if (FAILED(status)) break;
    std::memcpy(previous, child, std::strlen(child) + 1);
  }
  key.Reset();
  if (FAILED(status)) return status;

  const LSTATUS deleted = RegDeleteKeyA(parent, subKey);
  if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND) {
    return HResultFromWin32(deleted);
  }
  return S_OK;
}

}  // namespace streampull

using streampull::RegisterModule;
using streampull::RegisterModuleForUser;
using streampull::RegistrationAction;
using streampull::SameWordIgnoringCase;

STDAPI DllRegisterServer(void) { return RegisterModule(RegistrationAction::kRegister); }

STDAPI DllUnregisterServer(void) { return RegisterModule(RegistrationAction::kUnregister); }

STDAPI DllInstall(BOOL install, LPCWSTR commandLine) {
  const RegistrationAction action =
      install ? RegistrationAction::kRegister : RegistrationAction::kUnregister;
  if (commandLine == nullptr || SameWordIgnoringCase(commandLine, "") ||
      SameWordIgnoringCase(commandLine, "machine")) {
    return RegisterModule(action);
  }
  if (SameWordIgnoringCase(commandLine, "user")) return RegisterModuleForUser(action);
  return E_INVALIDARG;
}
