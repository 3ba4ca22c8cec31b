#include "module/class_table.h"

#include "pullfilter/stream_pull_filter.h"
#include "stream_pull_load.h"

namespace streampull {

namespace {

// The filter's create function hands out its new object as an InnerUnknown; the table
// wants the object base, through whose virtual destructor the factory can delete an
// object whose construction failed. The object is a StreamPullFilter, so the cast is exact.
ComObjectBase* CreateFilter(IUnknown* outer, HRESULT* status) {
  return static_cast<StreamPullFilter*>(CreateStreamPullFilter(outer, status));
}

}  // namespace

const FactoryTemplate ClassTable[] = {
    {StreamPullFilterName, &CLSID_StreamPullFilter, CreateFilter, nullptr, &StreamPullFilterSetup},
};

const int ClassTableSize = static_cast<int>(sizeof(ClassTable) / sizeof(ClassTable[0]));

}  // namespace streampull
