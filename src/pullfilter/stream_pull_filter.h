// StreamPullFilter: the module's source filter. An application hands it an IStream through
// IStreamPullLoad::LoadStream; the "Output" pin (AsyncOutputPin) then serves the stream's
// bytes to a downstream parser through IAsyncReader, announcing the loaded media type.
//
// Ownership and lifetime: a ComObjectBase created by CreateStreamPullFilter (the class
// factory's create function) and destroyed when its last reference goes. It owns
// `loadedName` (a WideString) and `source` (through StreamSourceHolder), which holds one
// reference on the loaded stream. The reader filter base owns the lock, the engine, the
// pin and the declared type; its engine reads from `source` through a plain pointer.
// `source` lives in the first base class, so it is built before the engine and destroyed
// only after the engine has flushed and ended its worker thread: no read ever runs on a
// destroyed source or a released stream.
//
// Locking: LoadStream swaps the stream, the name and the declared type together under the
// reader filter's type lock (a leaf, see AsyncReaderFilter for the order of the filter's
// locks), so GetLoadedName and the pin never see the name of one load with the type or
// the stream of another. LoadStream never takes the filter lock and never waits for a read
// in progress: a request keeps its own reference on the stream it was positioned on
// (ComStreamSource), so it finishes there, and a stream may call LoadStream from inside
// its own calls. The replaced stream, name and type are released only after the new ones
// are all in place and every lock is left: the old stream's last Release may load again.
#pragma once

#include <objbase.h>
#include <strmif.h>
#include <windows.h>

#include "asyncreader/async_reader_filter.h"
#include "foundation/inner_unknown.h"
#include "foundation/wide_string.h"
#include "pullfilter/stream_source_holder.h"
#include "registration/filter_setup_info.h"
#include "stream_pull_load.h"

namespace streampull {

class StreamPullFilter : private StreamSourceHolder,
                         public AsyncReaderFilter,
                         public IStreamPullLoad {
 public:
  // `outer` may be null. The reader filter base writes E_OUTOFMEMORY to `*status` when
  // the output pin's name cannot be copied (the creator then discards the filter), and
  // leaves it as the caller set it otherwise.
  StreamPullFilter(IUnknown* outer, HRESULT* status);
  ~StreamPullFilter() override;

  DECLARE_DELEGATING_IUNKNOWN()

  // IStreamPullLoad first, then the filter's interfaces.
  HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID iid, void** object) override;

  // IStreamPullLoad
  HRESULT STDMETHODCALLTYPE LoadStream(const WCHAR* name, IStream* stream,
                                       const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE GetLoadedName(WCHAR** name, AM_MEDIA_TYPE* type) override;

 private:
  WideString loadedName GUARDED_BY(typeLock);

  StreamPullFilter(const StreamPullFilter&) = delete;
  StreamPullFilter& operator=(const StreamPullFilter&) = delete;
};

// The class factory's create function: a new filter as its non-delegating unknown with a
// reference count of 0, or null when it cannot be allocated (`*status` is then untouched).
InnerUnknown* CreateStreamPullFilter(IUnknown* outer, HRESULT* status);

// The filter's friendly name and its registration record for the filter mappers.
extern const WCHAR StreamPullFilterName[];
extern const FilterSetupInfo StreamPullFilterSetup;

}  // namespace streampull
