// AsyncReaderFilter: base of a source filter that offers a random-access ByteSource to a
// downstream parser in pull mode. It owns the filter lock, one AsyncIoEngine over the
// derived filter's ByteSource, the one AsyncOutputPin and the declared media type that the
// pin proposes and accepts. A derived filter adds where the bytes come from, its class
// identifier, its own interfaces and when the declared type is set.
//
// Ownership and lifetime: the filter owns `lock`, `engine`, `outputPin` and `declaredType`
// by value; members are built in that order and destroyed in reverse. The ByteSource is
// owned by the derived filter; the engine keeps only its address and reads from it until
// the engine's destructor has flushed and ended the worker thread. A derived filter must
// therefore keep its ByteSource alive until this base is destroyed: a member of the
// derived class would go first, while a read might still run on it, so the source belongs
// in a base class placed before this one (as StreamPullFilter does) or outside the
// filter. The filter lives as long as any reference on it or on its pin (ComObjectBase).
//
// Locking: `lock` is the one lock of the filter, shared with FilterBase and the pin.
// `declaredType` is written only by the derived filter under `lock`; CheckProposedType
// and ProposedTypeAt read it under `lock`. The filter never calls the
// engine while holding `lock`.
#pragma once

#include <objbase.h>
#include <strmif.h>
#include <windows.h>

#include "asyncreader/async_output_pin.h"
#include "foundation/crit_lock.h"
#include "foundation/media_type_value.h"
#include "framework/filter_base.h"
#include "reading/async_io_engine.h"
#include "reading/byte_source.h"

class AsyncReaderFilter : public FilterBase {
 public:
  // `outer` may be null. `source` is the derived filter's byte source; only its address is
  // kept and it is not called before construction ends. `classId` is copied. `*status`
  // receives E_OUTOFMEMORY when the output pin's name could not be copied (the filter is
  // then unusable and its creator discards it) and is not written otherwise; `status` may
  // be null.
  AsyncReaderFilter(IUnknown* outer, ByteSource* source, const CLSID* classId, HRESULT* status);
  ~AsyncReaderFilter() override;

  // Always 1: the output pin exists from construction on.
  LONG CountPins() override;
  // Index 0: the output pin (no reference added); anything else: null.
  PinBase* PinAt(LONG index) override;
  // Connects the output pin with the pin base's procedure; IPin::Connect on the output pin
  // lands here, so a derived filter can change how its pin connects.
  virtual HRESULT ConnectOutputPin(IPin* receivePin, const AM_MEDIA_TYPE* type);

  // The declared type, for the output pin, which reads it under FilterLock().
  const MediaTypeValue& DeclaredType() const REQUIRES(lock) { return declaredType; }
  // The filter lock (the one the pin and the filter base were given), named as this
  // class's own `lock` so that the analysis ties DeclaredType's requirement to it.
  CritLock* FilterLock() RETURN_CAPABILITY(lock) { return &lock; }

 protected:
  CritLock lock;
  AsyncIoEngine engine;
  AsyncOutputPin outputPin;
  MediaTypeValue declaredType GUARDED_BY(lock);

 private:
  AsyncReaderFilter(const AsyncReaderFilter&) = delete;
  AsyncReaderFilter& operator=(const AsyncReaderFilter&) = delete;
};
