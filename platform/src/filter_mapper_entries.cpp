// The filter mappers' registry entries.
#include "filter_mapper_entries.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "registry_names.h"
#include "registry_store.h"
#include "registry_view.h"

namespace platform {

namespace {

const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// ERROR_SUCCESS maps to S_OK. Any other status is wrapped as a Win32 HRESULT.
HRESULT FromStatus(LONG status) {
  return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<unsigned long>(status));
}

// Statuses that the change routines use to report a missing entry or pin.
const LONG kMissing = ERROR_FILE_NOT_FOUND;

// Builds CLSID\{category}\Instance\{instance}. A null category means CLSID_LegacyAmFilterCategory,
// and a null instance means the filter's GUID text. Only a given instance that is not a valid key
// name fails, so callers passing null may ignore the result.
bool EntryPath(const CLSID* category, const WCHAR* instance, const CLSID& filter,
               std::vector<std::string>* path) {
  std::string instanceName = GuidText(filter);
  if (instance && !ToKeyName(instance, &instanceName)) return false;
  *path = {"CLSID", GuidText(category ? *category : CLSID_LegacyAmFilterCategory), "Instance",
           instanceName};
  return true;
}

void SetText(RegistryNode* key, const char* name, const std::string& text, ULONGLONG now) {
  // Stores the text with its terminating null (size + 1 bytes), which ReadText strips again.
  key->SetValue(name, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), text.size() + 1, now);
}

void SetDword(RegistryNode* key, const char* name, DWORD value, ULONGLONG now) {
  key->SetValue(name, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value, now);
}

// The place of `path` below HKEY_CLASSES_ROOT as the process maps it now: the mappers
// write through HKEY_CLASSES_ROOT like any registry client, so while it is mapped to the
// user's classes (per-user registration) their entries go there too.
LONG ClassesPlace(const std::vector<std::string>& path, KeyPlace* place) {
  // The path is appended even if resolution failed. The caller checks the status before using the
  // place.
  LONG status = ResolveKey(HKEY_CLASSES_ROOT, &place->root, &place->path);
  place->path.insert(place->path.end(), path.begin(), path.end());
  return status;
}

// Runs a change on the entries at `path` below HKEY_CLASSES_ROOT.
template <class Change>
HRESULT ChangeEntries(const std::vector<std::string>& path, Change change) {
  // The place is resolved once before the write. The change then runs inside RegistryStore::Write,
  // and its status becomes the HRESULT.
  KeyPlace place;
  LONG status = ClassesPlace(path, &place);
  if (status != ERROR_SUCCESS) return FromStatus(status);
  return FromStatus(RegistryStore::Instance().Write(
      [&](RegistryTree& tree, ULONGLONG now) -> LONG { return change(tree, place, now); }));
}

// Requires a non-empty path.
std::vector<std::string> Parent(const std::vector<std::string>& path) {
  return std::vector<std::string>(path.begin(), path.end() - 1);
}

// Removes the key at `place` with everything below it, where the view finds it.
LONG EraseTree(RegistryTree& tree, const KeyPlace& place, ULONGLONG now) {
  // LocateKey gives where the view actually stores the key, which may differ from the requested
  // place. The parent's children are keyed by folded name, and erasing the child drops everything
  // below it.
  KeyPlace stored;
  if (!LocateKey(tree, place.root, place.path, &stored)) return kMissing;
  RegistryNode* parent = FindKey(tree, stored.root, Parent(stored.path));
  if (!parent || parent->children.erase(FoldName(stored.path.back())) == 0) return kMissing;
  parent->lastWrite = now;
  return ERROR_SUCCESS;
}

void FillPin(RegistryNode* pinKey, const MapperPin& pin, ULONGLONG now) {
  // Clearing first makes re-registration replace the pin whole, including any old Types.
  pinKey->children.clear();
  pinKey->values.clear();
  SetDword(pinKey, "Rendered", pin.rendered, now);
  SetDword(pinKey, "Output", pin.output, now);
  SetDword(pinKey, "Zero", pin.zero, now);
  SetDword(pinKey, "Many", pin.many, now);
  SetText(pinKey, "ConnectsToFilter", GuidText(pin.connectsToFilter), now);
  SetText(pinKey, "ConnectsToPin", pin.connectsToPin, now);
  if (pin.types.empty()) return;
  RegistryNode* types = pinKey->ChildOrNew("Types", now);
  for (size_t i = 0; i < pin.types.size(); ++i) {
    char index[16];
    // Four-digit index names. For example, the thirteenth type becomes "0012".
    std::snprintf(index, sizeof index, "%04u", static_cast<unsigned>(i));
    RegistryNode* type = types->ChildOrNew(index, now);
    SetText(type, "MajorType", GuidText(pin.types[i].major), now);
    SetText(type, "SubType", GuidText(pin.types[i].minor), now);
  }
}

// Fails when the value is missing or not REG_SZ. Trailing nulls are removed.
bool ReadText(const RegistryNode* key, const char* name, std::string* text) {
  const RegistryValue* value = key->Value(name);
  if (!value || value->type != REG_SZ) return false;
  text->assign(value->data.begin(), value->data.end());
  while (!text->empty() && text->back() == '\0') text->pop_back();
  return true;
}

}  // namespace

// Rejects null, empty names, names over 255 UTF-8 bytes, and backslashes, which would split the
// path.
bool ToKeyName(const WCHAR* name, std::string* out) {
  if (!name || !WideToUtf8(name, out)) return false;
  return !out->empty() && out->size() <= 255 && out->find('\\') == std::string::npos;
}

HRESULT WriteFilterEntry(const CLSID* category, const WCHAR* instance, const CLSID& filter,
                         const WCHAR* name, DWORD merit, const std::vector<MapperPin>& pins) {
  std::vector<std::string> path;
  std::string friendlyName;
  if (!EntryPath(category, instance, filter, &path) || !WideToUtf8(name, &friendlyName)) {
    return E_INVALIDARG;
  }
  // Pin names must differ after folding, so "In" and "in" clash. This is checked before anything
  // is written.
  for (size_t i = 0; i < pins.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (FoldName(pins[i].name) == FoldName(pins[j].name)) return E_INVALIDARG;
    }
  }
  return ChangeEntries(path, [&](RegistryTree& tree, const KeyPlace& place, ULONGLONG now) {
    // Build the entry apart, then put it in place in one step: where an entry of that
    // name is, else where a new key goes.
    std::unique_ptr<RegistryNode> entry(new RegistryNode);
    // The stored name keeps the caller's spelling, while the map key is the folded name.
    entry->name = path.back();
    entry->lastWrite = now;
    SetText(entry.get(), "FriendlyName", friendlyName, now);
    SetText(entry.get(), "CLSID", GuidText(filter), now);
    SetDword(entry.get(), "Merit", merit, now);
    if (!pins.empty()) {
      RegistryNode* pinsKey = entry->ChildOrNew("Pins", now);
      for (const MapperPin& pin : pins) FillPin(pinsKey->ChildOrNew(pin.name, now), pin, now);
    }
    KeyPlace stored;
    LocateKey(tree, place.root, place.path, &stored);
    RegistryNode* parent = &tree.roots[stored.root];
    // Creates any missing parent keys along the stored path.
    for (const std::string& name : Parent(stored.path)) parent = parent->ChildOrNew(name, now);
    parent->children[FoldName(path.back())] = std::move(entry);
    parent->lastWrite = now;
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}

// Opens or creates the entry and sets only these three values. Pins and other values are kept.
HRESULT UpdateFilterEntry(const CLSID& filter, const WCHAR* name, DWORD merit) {
  std::vector<std::string> path;
  std::string friendlyName;
  if (!EntryPath(nullptr, nullptr, filter, &path) || !WideToUtf8(name, &friendlyName)) {
    return E_INVALIDARG;
  }
  return ChangeEntries(path, [&](RegistryTree& tree, const KeyPlace& place, ULONGLONG now) {
    RegistryNode* entry = CreateViewKey(tree, place.root, place.path, now);
    SetText(entry, "FriendlyName", friendlyName, now);
    SetText(entry, "CLSID", GuidText(filter), now);
    SetDword(entry, "Merit", merit, now);
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}

HRESULT DeleteFilterEntry(const CLSID* category, const WCHAR* instance, const CLSID& filter) {
  std::vector<std::string> path;
  if (!EntryPath(category, instance, filter, &path)) return E_INVALIDARG;
  return ChangeEntries(path, EraseTree);
}

// EntryPath cannot fail here because the instance is null.
HRESULT WritePin(const CLSID& filter, const MapperPin& pin) {
  std::vector<std::string> path;
  EntryPath(nullptr, nullptr, filter, &path);
  return ChangeEntries(path, [&](RegistryTree& tree, const KeyPlace& place, ULONGLONG now) {
    // A null result means the filter has no entry, reported as not found.
    RegistryNode* entry = ChangeViewKey(tree, place.root, place.path, now);
    if (!entry) return kMissing;
    RegistryNode* pinKey = entry->ChildOrNew("Pins", now)->ChildOrNew(pin.name, now);
    FillPin(pinKey, pin, now);
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}

// Types already listed are matched on folded GUID text. A new type takes one past the highest
// index present. For example, "0000" and "0003" lead to "0004".
HRESULT AddPinType(const CLSID& filter, const WCHAR* pinName, const GUID& major,
                   const GUID& minor) {
  std::vector<std::string> path;
  std::string pin;
  if (!ToKeyName(pinName, &pin)) return E_INVALIDARG;
  EntryPath(nullptr, nullptr, filter, &path);
  path.push_back("Pins");
  path.push_back(pin);
  std::string majorText = GuidText(major);
  std::string minorText = GuidText(minor);
  return ChangeEntries(path, [&](RegistryTree& tree, const KeyPlace& place, ULONGLONG now) {
    RegistryNode* pinKey = ChangeViewKey(tree, place.root, place.path, now);
    if (!pinKey) return kMissing;
    RegistryNode* types = pinKey->ChildOrNew("Types", now);
    unsigned next = 0;
    for (const auto& entry : types->children) {
      std::string listedMajor, listedMinor;
      if (ReadText(entry.second.get(), "MajorType", &listedMajor) &&
          ReadText(entry.second.get(), "SubType", &listedMinor) &&
          FoldName(listedMajor) == FoldName(majorText) &&
          FoldName(listedMinor) == FoldName(minorText)) {
        return static_cast<LONG>(ERROR_SUCCESS);
      }
      // strtoul gives 0 for a name that is not a number, so such a name pushes the next index to
      // at least 1.
      unsigned index = static_cast<unsigned>(std::strtoul(entry.second->name.c_str(), nullptr, 10));
      if (index >= next) next = index + 1;
    }
    char index[16];
    std::snprintf(index, sizeof index, "%04u", next);
    RegistryNode* type = types->ChildOrNew(index, now);
    SetText(type, "MajorType", majorText, now);
    SetText(type, "SubType", minorText, now);
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}

// Removes the pin key with its Types. A missing pin or filter is reported as not found.
HRESULT DeletePin(const CLSID& filter, const WCHAR* pinName) {
  std::vector<std::string> path;
  std::string pin;
  if (!ToKeyName(pinName, &pin)) return E_INVALIDARG;
  EntryPath(nullptr, nullptr, filter, &path);
  path.push_back("Pins");
  path.push_back(pin);
  return ChangeEntries(path, EraseTree);
}

// Writes at CLSID\{category}, creating the key if needed. Subkeys and other values already there
// are kept.
HRESULT WriteCategory(const CLSID& category, DWORD merit, const WCHAR* description) {
  std::string text;
  if (!WideToUtf8(description, &text)) return E_INVALIDARG;
  std::vector<std::string> path = {"CLSID", GuidText(category)};
  return ChangeEntries(path, [&](RegistryTree& tree, const KeyPlace& place, ULONGLONG now) {
    RegistryNode* key = CreateViewKey(tree, place.root, place.path, now);
    SetText(key, "FriendlyName", text, now);
    SetText(key, "CLSID", GuidText(category), now);
    SetDword(key, "Merit", merit, now);
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}

}  // namespace platform
