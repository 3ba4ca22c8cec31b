#include "asyncreader/async_reader_filter.h"

namespace streampull {

AsyncReaderFilter::AsyncReaderFilter(IUnknown* outer, ByteSource* source, const CLSID* classId,
                                     HRESULT* status)
    : FilterBase(outer, *classId),
      typeLock(),
      engine(source, InnerAsUnknown()),
      outputPin(this, &engine),
      declaredType() {
  // A pin whose name could not be copied could never be found by its name: the filter
  // is not usable, so its creator is told to discard it.
  if (outputPin.Name() == nullptr && status != nullptr) *status = E_OUTOFMEMORY;
}

AsyncReaderFilter::~AsyncReaderFilter() = default;

ULONG STDMETHODCALLTYPE AsyncReaderFilter::InnerRelease() {
  // The count is informative only: the reference is still held, by the engine now.
  if (engine.DeferReleaseOnWorker()) return 1;
  return FilterBase::InnerRelease();
}

LONG AsyncReaderFilter::CountPins() { return 1; }

PinBase* AsyncReaderFilter::PinAt(LONG index) {
  if (CountPins() <= 0 || index != 0) return nullptr;
  return &outputPin;
}

HRESULT AsyncReaderFilter::ConnectOutputPin(IPin* receivePin, const AM_MEDIA_TYPE* type) {
  return outputPin.PinBase::Connect(receivePin, type);
}

}  // namespace streampull
