/*
 * Registers, unregisters and inspects the filter's COM class. RunRegistration first binds the
 * process to the chosen registry for writing, then loads the module and calls its machine or
 * per-user export, and finally reads back either the whole entry (after registering) or whether
 * the scope's class key remains (after unregistering). RunInfo binds for reading and prints the
 * same entry. PrintEntry reads the class key, server and threading model under HKEY_CLASSES_ROOT,
 * then the filter mapper's instance key with merit and pins, each query made through a
 * RegistryKeyReader.
 */
#include "registration_command.h"

#include <objbase.h>
#include <uuids.h>
#include <windows.h>

#include <cstdio>
#include <vector>

#include "exit_codes.h"
#include "host_support.h"
#include "module_library.h"
#include "registry_key_reader.h"
#include "stream_pull_load.h"

namespace streampull_tool {

namespace {

// The filter mapper's category of DirectShow filters, under which each filter's
// entry lives: CLSID\{category}\Instance\{filter}.
const char kLegacyFilterCategory[] = "{083863F1-70DE-11D0-BD40-00A0C911CE86}";

// Registry paths name the class by this text, so every lookup here builds its path from it.
std::string ClassIdText() { return GuidText(CLSID_StreamPullFilter); }

// A GUID's registry text with the name of the well-known media types added.
std::string TypeText(const std::string& text) {
  // Texts are compared rather than GUIDs, so a missing value, which arrives as "(none)", is shown
  // unchanged.
  if (text == GuidText(MEDIATYPE_Stream)) return text + " (MEDIATYPE_Stream)";
  if (text == GuidText(GUID_NULL)) return text + " (MEDIASUBTYPE_NULL)";
  return text;
}

// With no Pins key, the pin data may sit in the binary FilterData value, of which only the size is
// shown; when that value is missing too, nothing is printed.
void PrintPins(const RegistryKeyReader& entry) {
  RegistryKeyReader pins(entry.Get(), "Pins");
  if (!pins) {
    long filterData = entry.Size("FilterData");
    if (filterData >= 0) std::printf("  pins:           in FilterData (%ld bytes)\n", filterData);
    return;
  }
  for (const std::string& name : pins.Subkeys()) {
    RegistryKeyReader pin(pins.Get(), name);
    DWORD output = 0, rendered = 0, zero = 0, many = 0;
    // A missing value leaves its flag at zero, so a pin without Output shows as an input pin.
    pin.Number("Output", &output);
    pin.Number("Rendered", &rendered);
    pin.Number("Zero", &zero);
    pin.Number("Many", &many);
    std::printf("  pin:            \"%s\", %s%s%s%s, connects to pin \"%s\"\n", name.c_str(),
                output ? "output" : "input", rendered ? ", rendered" : "", zero ? ", zero" : "",
                many ? ", many" : "", pin.Text("ConnectsToPin", "").c_str());
    RegistryKeyReader types(pin.Get(), "Types");
    if (!types) continue;
    for (const std::string& index : types.Subkeys()) {
      RegistryKeyReader type(types.Get(), index);
      std::printf("  media type:     %s\n", TypeText(type.Text("MajorType")).c_str());
      std::printf("  subtype:        %s\n", TypeText(type.Text("SubType")).c_str());
    }
  }
}

// The class key and filter mapper entry. Throws ToolFailure: kExitNotRegistered when the
// class key is missing, kExitRegistryUnusable when the registry cannot be read.
int PrintEntry(const RegistryLocation& registry) {
  const std::string clsid = ClassIdText();
  std::printf("class:            CLSID_StreamPullFilter %s\n", clsid.c_str());
  RegistryKeyReader classKey(HKEY_CLASSES_ROOT, "CLSID\\" + clsid);
  if (!classKey) {
    // Any failure other than a missing key means the registry itself cannot be read, which would
    // fail every command alike.
    if (classKey.Status() != ERROR_FILE_NOT_FOUND) {
      throw ToolFailure(kExitRegistryUnusable,
                        "the registry " + registry.Describe() +
                            " cannot be read: " + Win32ErrorText(classKey.Status()));
    }
    // Printed before the throw, so standard output still ends with the class key's state.
    std::printf("class key:        not registered\n");
    throw ToolFailure(kExitNotRegistered,
                      "the StreamPullFilter class is not registered in " + registry.Describe());
  }
  // An empty value name reads the key's default value.
  std::printf("class key:        HKEY_CLASSES_ROOT\\CLSID\\%s = \"%s\"\n", clsid.c_str(),
              classKey.Text("").c_str());
  RegistryKeyReader server(classKey.Get(), "InprocServer32");
  std::printf("server:           %s\n", server ? server.Text("").c_str() : "(no InprocServer32)");
  std::printf("threading model:  %s\n", server ? server.Text("ThreadingModel").c_str() : "(none)");

  RegistryKeyReader entry(HKEY_CLASSES_ROOT,
                          std::string("CLSID\\") + kLegacyFilterCategory + "\\Instance\\" + clsid);
  // A class without a filter mapper entry is still registered, so this returns success.
  if (!entry) {
    std::printf("filter mapper:    no entry\n");
    return kExitOk;
  }
  std::printf("filter mapper:    \"%s\"\n", entry.Text("FriendlyName").c_str());
  DWORD merit = 0;
  // The merit line appears only when Merit is a DWORD.
  if (entry.Number("Merit", &merit)) {
    std::printf("  merit:          0x%08X\n", static_cast<unsigned>(merit));
  }
  PrintPins(entry);
  return kExitOk;
}

void PrintRegistry(const RegistryLocation& registry) {
  std::printf("registry:         %s\n", registry.Describe().c_str());
}

}  // namespace

std::string RegisteredServer() {
  RegistryKeyReader server(HKEY_CLASSES_ROOT, "CLSID\\" + ClassIdText() + "\\InprocServer32");
  // Empty when the key or its default value is missing, since the fallback here is empty rather
  // than "(none)".
  return server ? server.Text("", "") : "";
}

int RunInfo(const RegistryLocation& registry) {
  // Binding comes first because, on Linux, Use points the process's registry at the file that
  // every later query reads.
  registry.Use(RegistryAccess::kRead);
  PrintRegistry(registry);
  return PrintEntry(registry);
}

int RunRegistration(const std::string& modulePath, RegistrationAction action,
                    RegistrationScope scope, const RegistryLocation& registry) {
  const bool registering = action == RegistrationAction::kRegister;
  const bool forUser = scope == RegistrationScope::kUser;
  registry.Use(RegistryAccess::kWrite);
  PrintRegistry(registry);
  // The apartment is created before the module loads and outlives it, since the library lives only
  // in the inner block.
  ComApartment apartment;
  HRESULT status;
  {
    // The module is unloaded at the end of this block, before the status is judged and the
    // registry is read back.
    ModuleLibrary library(modulePath);
    if (forUser) {
      // What `regsvr32 /n /i:user` (and, unregistering, `/u /n /i:user`) calls.
      using Install = HRESULT(STDAPICALLTYPE*)(BOOL, LPCWSTR);
      Install install = library.RequireExport<Install>("DllInstall");
      // TRUE installs and FALSE removes, with "user" as the command line.
      status = install(registering ? TRUE : FALSE, OLESTR("user"));
      std::printf("DllInstall(%s, \"user\") of %s: %s\n", registering ? "TRUE" : "FALSE",
                  library.Path().c_str(), StatusText(status).c_str());
    } else {
      const char* name = registering ? "DllRegisterServer" : "DllUnregisterServer";
      using Entry = HRESULT(STDAPICALLTYPE*)();
      Entry entry = library.RequireExport<Entry>(name);
      status = entry();
      std::printf("%s of %s: %s\n", name, library.Path().c_str(), StatusText(status).c_str());
    }
  }
  if (FAILED(status)) {
    std::string advice;
#ifdef _WIN32
    // The advice is given only for access denied in the machine scope, and only on Windows.
    if (status == E_ACCESSDENIED && !forUser) {
      advice =
          " (the keys go under HKEY_LOCAL_MACHINE\\Software\\Classes: run from an administrator "
          "prompt, or register for the current user only with --user)";
    }
#endif
    throw ToolFailure(kExitModuleFailure,
                      std::string(registering ? "registration" : "unregistration") +
                          " failed: " + StatusText(status) + advice);
  }
  if (!registering) {
    // The scope's own class key: the other scope's registration may remain visible
    // through HKEY_CLASSES_ROOT.
    RegistryKeyReader classKey(forUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE,
                               "Software\\Classes\\CLSID\\" + ClassIdText());
    // Only a report: a class key still present does not change the exit code.
    std::printf("class key:        %s\n", classKey ? "still present" : "removed");
    return kExitOk;
  }
  // After registering, PrintEntry's result is the exit code, so a class key still missing throws
  // kExitNotRegistered.
  return PrintEntry(registry);
}

}  // namespace streampull_tool
