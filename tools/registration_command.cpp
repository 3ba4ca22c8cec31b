#include "registration_command.h"

#include <objbase.h>
#include <uuids.h>
#include <windows.h>

#include <cstdio>
#include <vector>

#include "exit_codes.h"
#include "host_support.h"
#include "module_library.h"
#include "stream_pull_load.h"

namespace {

// The filter mapper's category of DirectShow filters, under which each filter's
// entry lives: CLSID\{category}\Instance\{filter}.
const char kLegacyFilterCategory[] = "{083863F1-70DE-11D0-BD40-00A0C911CE86}";

// An open registry key, closed when it goes.
class RegistryKey {
 public:
  RegistryKey(HKEY parent, const std::string& name) {
    if (RegOpenKeyExA(parent, name.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) key = nullptr;
  }
  ~RegistryKey() {
    if (key) RegCloseKey(key);
  }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  explicit operator bool() const { return key != nullptr; }
  HKEY Get() const { return key; }

  // A REG_SZ value as text, or `fallback` when it is missing or of another type.
  std::string Text(const char* value, const std::string& fallback = "(none)") const {
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key, value, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
      return fallback;
    }
    std::vector<char> data(size + 1, '\0');
    if (RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
        ERROR_SUCCESS) {
      return fallback;
    }
    return std::string(data.data());
  }

  // A REG_DWORD value; false when it is missing or of another type.
  bool Number(const char* value, DWORD* number) const {
    DWORD type = 0;
    DWORD size = sizeof(DWORD);
    return RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(number), &size) ==
               ERROR_SUCCESS &&
           type == REG_DWORD;
  }

  // The size of a value of any type, or -1 when it is missing.
  long Size(const char* value) const {
    DWORD size = 0;
    if (RegQueryValueExA(key, value, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) return -1;
    return static_cast<long>(size);
  }

  std::vector<std::string> Subkeys() const {
    std::vector<std::string> names;
    for (DWORD index = 0;; ++index) {
      char name[MAX_PATH];
      DWORD length = sizeof(name);
      if (RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS) {
        break;
      }
      names.emplace_back(name, length);
    }
    return names;
  }

 private:
  HKEY key = nullptr;
};

std::string GuidText(REFGUID guid) {
  OLECHAR wide[40] = {};
  StringFromGUID2(guid, wide, 40);
  std::string text;
  for (int i = 0; wide[i]; ++i) text += static_cast<char>(wide[i]);
  return text;
}

std::string ClassIdText() { return GuidText(CLSID_StreamPullFilter); }

// A GUID's registry text with the name of the well-known media types added.
std::string TypeText(const std::string& text) {
  if (text == GuidText(MEDIATYPE_Stream)) return text + " (MEDIATYPE_Stream)";
  if (text == GuidText(GUID_NULL)) return text + " (MEDIASUBTYPE_NULL)";
  return text;
}

void PrintPins(const RegistryKey& entry) {
  RegistryKey pins(entry.Get(), "Pins");
  if (!pins) {
    long filterData = entry.Size("FilterData");
    if (filterData >= 0) std::printf("  pins:           in FilterData (%ld bytes)\n", filterData);
    return;
  }
  for (const std::string& name : pins.Subkeys()) {
    RegistryKey pin(pins.Get(), name);
    DWORD output = 0, rendered = 0, zero = 0, many = 0;
    pin.Number("Output", &output);
    pin.Number("Rendered", &rendered);
    pin.Number("Zero", &zero);
    pin.Number("Many", &many);
    std::printf("  pin:            \"%s\", %s%s%s%s, connects to pin \"%s\"\n", name.c_str(),
                output ? "output" : "input", rendered ? ", rendered" : "", zero ? ", zero" : "",
                many ? ", many" : "", pin.Text("ConnectsToPin", "").c_str());
    RegistryKey types(pin.Get(), "Types");
    if (!types) continue;
    for (const std::string& index : types.Subkeys()) {
      RegistryKey type(types.Get(), index);
      std::printf("  media type:     %s\n", TypeText(type.Text("MajorType")).c_str());
      std::printf("  subtype:        %s\n", TypeText(type.Text("SubType")).c_str());
    }
  }
}

}  // namespace

int RunInfo() {
  const std::string clsid = ClassIdText();
  std::printf("class:            CLSID_StreamPullFilter %s\n", clsid.c_str());
  RegistryKey classKey(HKEY_CLASSES_ROOT, "CLSID\\" + clsid);
  if (!classKey) {
    std::printf("class key:        not registered\n");
    std::fflush(stdout);
    throw ToolFailure(kExitNotRegistered, "the StreamPullFilter class is not registered");
  }
  std::printf("class key:        HKEY_CLASSES_ROOT\\CLSID\\%s = \"%s\"\n", clsid.c_str(),
              classKey.Text("").c_str());
  RegistryKey server(classKey.Get(), "InprocServer32");
  std::printf("server:           %s\n", server ? server.Text("").c_str() : "(no InprocServer32)");
  std::printf("threading model:  %s\n", server ? server.Text("ThreadingModel").c_str() : "(none)");

  RegistryKey entry(HKEY_CLASSES_ROOT,
                    std::string("CLSID\\") + kLegacyFilterCategory + "\\Instance\\" + clsid);
  if (!entry) {
    std::printf("filter mapper:    no entry\n");
    return kExitOk;
  }
  std::printf("filter mapper:    \"%s\"\n", entry.Text("FriendlyName").c_str());
  DWORD merit = 0;
  if (entry.Number("Merit", &merit)) {
    std::printf("  merit:          0x%08X\n", static_cast<unsigned>(merit));
  }
  PrintPins(entry);
  return kExitOk;
}

int RunRegistration(const std::string& modulePath, bool registering) {
  ComApartment apartment;
  HRESULT status;
  {
    ModuleLibrary library(modulePath);
    const char* name = registering ? "DllRegisterServer" : "DllUnregisterServer";
    using Entry = HRESULT(STDAPICALLTYPE*)();
    Entry entry = library.RequireExport<Entry>(name);
    status = entry();
    std::printf("%s of %s: %s\n", name, library.Path().c_str(), StatusText(status).c_str());
  }
  if (FAILED(status)) {
    std::fflush(stdout);
    throw ToolFailure(kExitModuleFailure,
                      std::string(registering ? "registration" : "unregistration") +
                          " failed: " + StatusText(status));
  }
  if (!registering) {
    RegistryKey classKey(HKEY_CLASSES_ROOT, "CLSID\\" + ClassIdText());
    std::printf("class key:        %s\n", classKey ? "still present" : "removed");
    return kExitOk;
  }
  return RunInfo();
}
