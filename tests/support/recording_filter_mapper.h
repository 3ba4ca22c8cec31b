// IFilterMapper (first version) test double that records its calls and answers
// scripted statuses. Created with one reference; the test owns it and checks
// RefCount() at the end. Not thread-safe.
#pragma once

#include "support/mapper_script.h"
#include "support/test_unknown.h"

namespace streampull {

// Each method fills a fresh MapperCall with its method name and only the fields its parameters map
// to, hands it to Record and returns Record's status; EnumMatchingFilters is the one exception.
// Reference counting comes from TestUnknown, and the call log and scripted statuses come from
// MapperScript.
class RecordingFilterMapper : public TestUnknown<IFilterMapper, IID_IFilterMapper>,
                              public MapperScript {
 public:
  // The merit is kept so that a test can check the value a registration asked for.
  HRESULT STDMETHODCALLTYPE RegisterFilter(CLSID filter, LPCWSTR name, DWORD merit) override {
    MapperCall call;
    call.method = "RegisterFilter";
    call.filter = filter;
    call.name = CopyWide(name);
    call.merit = merit;
    return Record(call);
  }

  HRESULT STDMETHODCALLTYPE RegisterFilterInstance(CLSID filter, LPCWSTR name,
                                                   CLSID* instance) override {
    // The out CLSID is set to GUID_NULL before anything is recorded, so a caller reads a defined
    // value whatever status Record returns; a null pointer is skipped.
    if (instance) *instance = GUID_NULL;
    MapperCall call;
    call.method = "RegisterFilterInstance";
    call.filter = filter;
    call.name = CopyWide(name);
    return Record(call);
  }

  // Every flag and both strings are recorded, so a test can check a pin's whole registration from
  // one entry.
  HRESULT STDMETHODCALLTYPE RegisterPin(CLSID filter, LPCWSTR name, BOOL rendered, BOOL output,
                                        BOOL zero, BOOL many, CLSID connectsToFilter,
                                        LPCWSTR connectsToPin) override {
    MapperCall call;
    call.method = "RegisterPin";
    call.filter = filter;
    call.name = CopyWide(name);
    call.rendered = rendered;
    call.output = output;
    call.zero = zero;
    call.many = many;
    call.connectsToFilter = connectsToFilter;
    call.connectsToPin = CopyWide(connectsToPin);
    return Record(call);
  }

  HRESULT STDMETHODCALLTYPE RegisterPinType(CLSID filter, LPCWSTR pinName, CLSID majorType,
                                            CLSID subType) override {
    MapperCall call;
    call.method = "RegisterPinType";
    call.filter = filter;
    call.name = CopyWide(pinName);
    call.majorType = majorType;
    call.subType = subType;
    return Record(call);
  }

  HRESULT STDMETHODCALLTYPE UnregisterFilter(CLSID filter) override {
    MapperCall call;
    call.method = "UnregisterFilter";
    call.filter = filter;
    return Record(call);
  }

  HRESULT STDMETHODCALLTYPE UnregisterFilterInstance(CLSID instance) override {
    MapperCall call;
    call.method = "UnregisterFilterInstance";
    // The instance CLSID goes into the filter field, so a test tells this entry from
    // UnregisterFilter only by its method name.
    call.filter = instance;
    return Record(call);
  }

  HRESULT STDMETHODCALLTYPE UnregisterPin(CLSID filter, LPCWSTR name) override {
    MapperCall call;
    call.method = "UnregisterPin";
    call.filter = filter;
    call.name = CopyWide(name);
    return Record(call);
  }

  HRESULT STDMETHODCALLTYPE EnumMatchingFilters(IEnumRegFilters** result, DWORD, BOOL, CLSID, CLSID,
                                                BOOL, BOOL, CLSID, CLSID) override {
    if (result) *result = nullptr;
    MapperCall call;
    call.method = "EnumMatchingFilters";
    // Record's status is ignored here: the call is still logged, but the answer is always
    // E_NOTIMPL with a null enumerator, whatever the script says.
    Record(call);
    return E_NOTIMPL;
  }
};

}  // namespace streampull
