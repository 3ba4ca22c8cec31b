// IFilterMapper2 test double that records its calls and answers scripted statuses.
// Created on the stack or the heap with one reference; the test owns it and checks
// RefCount() at the end. Not thread-safe.
#pragma once

#include "support/mapper_script.h"
#include "support/test_unknown.h"

namespace streampull {

// As in the first-version double, each method logs one MapperCall and returns Record's status,
// except EnumMatchingFilters, which logs and always answers E_NOTIMPL with a null enumerator.
class RecordingFilterMapper2 : public TestUnknown<IFilterMapper2, IID_IFilterMapper2>,
                               public MapperScript {
 public:
  // The category GUID is stored in the filter field and the description in the name field, the
  // same fields RegisterFilter fills.
  HRESULT STDMETHODCALLTYPE CreateCategory(REFCLSID category, DWORD merit,
                                           LPCWSTR description) override {
    MapperCall call;
    call.method = "CreateCategory";
    call.filter = category;
    call.merit = merit;
    call.name = CopyWide(description);
    return Record(call);
  }

  HRESULT STDMETHODCALLTYPE UnregisterFilter(const CLSID* category, LPCOLESTR instance,
                                             REFCLSID filter) override {
    MapperCall call;
    call.method = "UnregisterFilter";
    call.filter = filter;
    // Only whether the category and instance pointers were given is kept, not what they point to.
    call.categoryGiven = category != nullptr;
    call.instanceGiven = instance != nullptr;
    return Record(call);
  }

  HRESULT STDMETHODCALLTYPE RegisterFilter(REFCLSID filter, LPCWSTR name, IMoniker** moniker,
                                           const CLSID* category, LPCOLESTR instance,
                                           const REGFILTER2* record) override {
    MapperCall call;
    call.method = "RegisterFilter";
    call.filter = filter;
    call.name = CopyWide(name);
    call.monikerRequested = moniker != nullptr;
    call.categoryGiven = category != nullptr;
    call.instanceGiven = instance != nullptr;
    call.recordGiven = record != nullptr;
    // Assigning REGFILTER2 copies the struct itself but not the pin arrays it points to, so a test
    // can read those only while the caller's data still lives; the merit is also copied into the
    // shared merit field.
    if (record) {
      call.record = *record;
      call.merit = record->dwMerit;
    }
    return Record(call);
  }

  HRESULT STDMETHODCALLTYPE EnumMatchingFilters(IEnumMoniker** result, DWORD, BOOL, DWORD, BOOL,
                                                DWORD, const GUID*, const REGPINMEDIUM*,
                                                const CLSID*, BOOL, BOOL, DWORD, const GUID*,
                                                const REGPINMEDIUM*, const CLSID*) override {
    if (result) *result = nullptr;
    MapperCall call;
    call.method = "EnumMatchingFilters";
    Record(call);
    return E_NOTIMPL;
  }
};

}  // namespace streampull
