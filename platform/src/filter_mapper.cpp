// The two built-in filter mappers. Both keep their entries in the registry through
// filter_mapper_entries, so they see each other's registrations and a host can read
// them back with the registry functions.
#include "filter_mapper.h"

#include <atomic>
#include <new>

#include "filter_mapper_entries.h"
#include "registry_names.h"

namespace platform {

namespace {

// Reference counting and QueryInterface for an object with one interface besides
// IUnknown. Each object is owned by its references; the last Release deletes it.
template <class Interface, const IID& InterfaceId>
class MapperObject : public Interface {
 public:
  // IUnknown and the object's one interface both yield the same pointer. A reference is added for
  // the caller, and on failure the out pointer is set to null.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == InterfaceId) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  // Returns the count left after the decrement from a local, because the object may already be
  // deleted.
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  // Virtual, so the delete in Release runs the derived destructor. Protected, so only Release ends
  // the object.
  virtual ~MapperObject() = default;

 private:
  // Starts at 1 for the creator's reference, which HandOut drops once QueryInterface has added the
  // caller's.
  std::atomic<ULONG> refs_{1};
};

// The name must pass ToKeyName. A null connecting filter becomes GUID_NULL, and a null connecting
// pin leaves an empty name. Returns false when either string cannot be converted. Media types are
// left alone.
bool ConvertPin(const WCHAR* name, BOOL rendered, BOOL output, BOOL zero, BOOL many,
                const CLSID* connectsToFilter, const WCHAR* connectsToPin, MapperPin* pin) {
  if (!ToKeyName(name, &pin->name)) return false;
  pin->rendered = rendered != FALSE;
  pin->output = output != FALSE;
  pin->zero = zero != FALSE;
  pin->many = many != FALSE;
  pin->connectsToFilter = connectsToFilter ? *connectsToFilter : GUID_NULL;
  pin->connectsToPin.clear();
  return !connectsToPin || WideToUtf8(connectsToPin, &pin->connectsToPin);
}

// Copies media types; null type pointers stand for GUID_NULL.
HRESULT ConvertTypes(UINT count, const REGPINTYPES* types, MapperPin* pin) {
  // Appends to pin->types rather than replacing them. A nonzero count with no array is refused.
  if (count && !types) return E_POINTER;
  for (UINT i = 0; i < count; ++i) {
    MapperPinType type;
    type.major = types[i].clsMajorType ? *types[i].clsMajorType : GUID_NULL;
    type.minor = types[i].clsMinorType ? *types[i].clsMinorType : GUID_NULL;
    pin->types.push_back(type);
  }
  return S_OK;
}

// Version 1 pins carry their own names. Version 2 pins are named by index, and their connection
// fields stay at their defaults. Any other version is invalid. Pins converted before a failure
// stay in *pins.
HRESULT ConvertFilter2(const REGFILTER2& record, std::vector<MapperPin>* pins) {
  if (record.dwVersion == 1) {
    if (record.cPins && !record.rgPins) return E_POINTER;
    for (ULONG i = 0; i < record.cPins; ++i) {
      const REGFILTERPINS& source = record.rgPins[i];
      MapperPin pin;
      if (!ConvertPin(source.strName, source.bRendered, source.bOutput, source.bZero, source.bMany,
                      source.clsConnectsToFilter, source.strConnectsToPin, &pin)) {
        return E_INVALIDARG;
      }
      HRESULT hr = ConvertTypes(source.nMediaTypes, source.lpMediaType, &pin);
      if (FAILED(hr)) return hr;
      pins->push_back(pin);
    }
    return S_OK;
  }
  if (record.dwVersion == 2) {
    if (record.cPins2 && !record.rgPins2) return E_POINTER;
    for (ULONG i = 0; i < record.cPins2; ++i) {
      const REGFILTERPINS2& source = record.rgPins2[i];
      MapperPin pin;
      // For example, the third pin is stored as "2".
      pin.name = std::to_string(i);
      pin.rendered = (source.dwFlags & REG_PINFLAG_B_RENDERER) != 0;
      pin.output = (source.dwFlags & REG_PINFLAG_B_OUTPUT) != 0;
      pin.zero = (source.dwFlags & REG_PINFLAG_B_ZERO) != 0;
      pin.many = (source.dwFlags & REG_PINFLAG_B_MANY) != 0;
      HRESULT hr = ConvertTypes(source.nMediaTypes, source.lpMediaType, &pin);
      if (FAILED(hr)) return hr;
      pins->push_back(pin);
    }
    return S_OK;
  }
  return E_INVALIDARG;
}

class FilterMapper2Object final : public MapperObject<IFilterMapper2, IID_IFilterMapper2> {
 public:
  HRESULT STDMETHODCALLTYPE CreateCategory(REFCLSID category, DWORD merit,
                                           LPCWSTR description) override {
    if (!description) return E_POINTER;
    return WriteCategory(category, merit, description);
  }

  HRESULT STDMETHODCALLTYPE UnregisterFilter(const CLSID* category, LPCOLESTR instance,
                                             REFCLSID filter) override {
    return DeleteFilterEntry(category, instance, filter);
  }

  // A null category becomes the legacy filter category, and a null instance becomes the filter's
  // own GUID (see EntryPath). Any entry already there is replaced whole.
  HRESULT STDMETHODCALLTYPE RegisterFilter(REFCLSID filter, LPCWSTR name, IMoniker** moniker,
                                           const CLSID* category, LPCOLESTR instance,
                                           const REGFILTER2* record) override {
    if (!name || !record) return E_POINTER;
    // Monikers are not provided on this platform; refuse rather than hand back none.
    if (moniker) return E_NOTIMPL;
    std::vector<MapperPin> pins;
    HRESULT hr = ConvertFilter2(*record, &pins);
    if (FAILED(hr)) return hr;
    return WriteFilterEntry(category, instance, filter, name, record->dwMerit, pins);
  }

  // Always returns E_NOTIMPL, after nulling *result.
  HRESULT STDMETHODCALLTYPE EnumMatchingFilters(IEnumMoniker** result, DWORD, BOOL, DWORD, BOOL,
                                                DWORD, const GUID*, const REGPINMEDIUM*,
                                                const CLSID*, BOOL, BOOL, DWORD, const GUID*,
                                                const REGPINMEDIUM*, const CLSID*) override {
    if (!result) return E_POINTER;
    *result = nullptr;
    return E_NOTIMPL;
  }
};

class FilterMapperObject final : public MapperObject<IFilterMapper, IID_IFilterMapper> {
 public:
  // Writes the entry under the legacy category and the filter's GUID. Pins already registered
  // there are kept.
  HRESULT STDMETHODCALLTYPE RegisterFilter(CLSID filter, LPCWSTR name, DWORD merit) override {
    if (!name) return E_POINTER;
    return UpdateFilterEntry(filter, name, merit);
  }

  // Writes nothing. The pointer is only checked.
  HRESULT STDMETHODCALLTYPE RegisterFilterInstance(CLSID, LPCWSTR, CLSID* instance) override {
    if (!instance) return E_POINTER;
    return E_NOTIMPL;
  }

  // The filter's entry must already exist; otherwise WritePin reports it as not found. A pin of
  // the same name is replaced.
  HRESULT STDMETHODCALLTYPE RegisterPin(CLSID filter, LPCWSTR name, BOOL rendered, BOOL output,
                                        BOOL zero, BOOL many, CLSID connectsToFilter,
                                        LPCWSTR connectsToPin) override {
    if (!name) return E_POINTER;
    MapperPin pin;
    if (!ConvertPin(name, rendered, output, zero, many, &connectsToFilter, connectsToPin, &pin)) {
      return E_INVALIDARG;
    }
    return WritePin(filter, pin);
  }

  // The pair is added only when it is not listed already; see AddPinType.
  HRESULT STDMETHODCALLTYPE RegisterPinType(CLSID filter, LPCWSTR pinName, CLSID major,
                                            CLSID minor) override {
    if (!pinName) return E_POINTER;
    return AddPinType(filter, pinName, major, minor);
  }

  // Removes the legacy-category entry named by the filter GUID, along with its pins.
  HRESULT STDMETHODCALLTYPE UnregisterFilter(CLSID filter) override {
    return DeleteFilterEntry(nullptr, nullptr, filter);
  }

  HRESULT STDMETHODCALLTYPE UnregisterFilterInstance(CLSID) override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE UnregisterPin(CLSID filter, LPCWSTR name) override {
    if (!name) return E_POINTER;
    return DeletePin(filter, name);
  }

  HRESULT STDMETHODCALLTYPE EnumMatchingFilters(IEnumRegFilters** result, DWORD, BOOL, CLSID, CLSID,
                                                BOOL, BOOL, CLSID, CLSID) override {
    if (!result) return E_POINTER;
    *result = nullptr;
    return E_NOTIMPL;
  }
};

// On success, the caller ends up holding the only reference. On failure, Release deletes the
// object, and QueryInterface has already set *object to null.
template <class Object>
HRESULT HandOut(REFIID iid, void** object) {
  Object* created = new (std::nothrow) Object;
  if (!created) return E_OUTOFMEMORY;
  HRESULT hr = created->QueryInterface(iid, object);
  created->Release();
  return hr;
}

}  // namespace

bool IsBuiltinFilterMapper(REFCLSID clsid) {
  return clsid == CLSID_FilterMapper2 || clsid == CLSID_FilterMapper;
}

// An unknown class leaves *object unwritten.
HRESULT CreateBuiltinFilterMapper(REFCLSID clsid, REFIID iid, void** object) {
  if (clsid == CLSID_FilterMapper2) return HandOut<FilterMapper2Object>(iid, object);
  if (clsid == CLSID_FilterMapper) return HandOut<FilterMapperObject>(iid, object);
  return REGDB_E_CLASSNOTREG;
}

}  // namespace platform
