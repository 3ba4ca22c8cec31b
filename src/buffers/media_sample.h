// One buffer of an allocator's pool, handed out as IMediaSample2.
#pragma once

#include <strmif.h>
#include <windows.h>

#include "foundation/media_type_value.h"
#include "foundation/standalone_unknown.h"

namespace streampull {

// MediaSample: a sample over one buffer carved out of an allocator's storage.
//
// Ownership: created and deleted only by its allocator (through the virtual
// destructor, while the sample is on the allocator's free list). The buffer memory
// belongs to the allocator; the sample owns only its attached media type (task memory).
// The sample holds no reference on its allocator; the allocator outlives its samples.
//
// Life: free (reference count 0, on the free list) -> handed out by GetBuffer with one
// reference -> the release that ends the last reference clears the flags, drops the
// attached type and returns the sample through IMemAllocator::ReleaseBuffer.
//
// Threading: no lock. AddRef and Release are interlocked (StandaloneUnknown); every other
// field belongs to the current holder. listNext is touched only by the allocator, under its
// lock: it links the sample into the allocator's free list while it is free and into its
// list of samples out while it is handed out. The sample knows its allocator only as
// IMemAllocator and so cannot name that lock in an annotation; AllocatorBase's list
// operations, which require it, are the only users of the link. MediaSample gets IUnknown
// from StandaloneUnknown, with FinalRelease recycling instead of deleting, and does not
// count as a live module object.
class MediaSample
    : public StandaloneUnknown<MediaSample, IMediaSample2, &IID_IMediaSample, &IID_IMediaSample2> {
 public:
  // Set by SetMediaTime: the media times are valid. Kept apart from the published
  // flags: never reported by GetProperties, never accepted by SetProperties.
  static constexpr DWORD MediaTimesSetFlag = 0x20;

  MediaSample(IMemAllocator* allocator, BYTE* buffer, LONG bufferSize);
  virtual ~MediaSample();

  MediaSample(const MediaSample&) = delete;
  MediaSample& operator=(const MediaSample&) = delete;

  // IMediaSample
  HRESULT STDMETHODCALLTYPE GetPointer(BYTE** buffer) override;
  LONG STDMETHODCALLTYPE GetSize() override;
  HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
  HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
  HRESULT STDMETHODCALLTYPE IsSyncPoint() override;
  HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL isSyncPoint) override;
  HRESULT STDMETHODCALLTYPE IsPreroll() override;
  HRESULT STDMETHODCALLTYPE SetPreroll(BOOL isPreroll) override;
  LONG STDMETHODCALLTYPE GetActualDataLength() override;
  HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG length) override;
  HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** mediaType) override;
  HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE* mediaType) override;
  HRESULT STDMETHODCALLTYPE IsDiscontinuity() override;
  HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL isDiscontinuity) override;
  HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG* start, LONGLONG* stop) override;
  HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG* start, LONGLONG* stop) override;

  // IMediaSample2
  HRESULT STDMETHODCALLTYPE GetProperties(DWORD length, BYTE* properties) override;
  HRESULT STDMETHODCALLTYPE SetProperties(DWORD length, const BYTE* properties) override;

  // List link and hand-out, for the owning allocator only, under its lock.
  MediaSample* ListNext() const { return listNext; }
  void SetListNext(MediaSample* next) { listNext = next; }
  void HandOut() { SetReferenceCount(1); }
  // No holder has a reference left (the state in which the last Release hands the
  // sample back).
  bool Unreferenced() { return CurrentReferenceCount() == 0; }

 private:
  friend StandaloneUnknown;
  // A null out-parameter is refused with E_POINTER only for the IDs the sample serves; any
  // other ID is E_NOINTERFACE, as for a non-null one.
  static constexpr bool kNullOutRefusedForAnyId = false;
  // The release of the last reference: clears the flags, drops an attached type that was
  // marked changed and returns the sample to its allocator (ReleaseBuffer).
  void FinalRelease();

  HRESULT SetFlag(DWORD bit, BOOL on);
  HRESULT FlagResult(DWORD bit) const;

  DWORD flags;                     // AM_SAMPLE_* bits and MediaTimesSetFlag
  DWORD typeSpecificFlags;         // stored and reported, never interpreted
  BYTE* const buffer;              // after the allocator's prefix; fixed
  LONG actualLength;               // valid bytes
  const LONG bufferSize;           // capacity of buffer; fixed
  IMemAllocator* const allocator;  // owner, no reference held
  MediaSample* listNext;           // allocator's free or out list; allocator lock
  REFERENCE_TIME startTime;        // valid while AM_SAMPLE_TIMEVALID
  REFERENCE_TIME stopTime;         // valid while AM_SAMPLE_STOPVALID
  LONGLONG mediaStart;             // valid while MediaTimesSetFlag
  LONG mediaStopDelta;             // media stop - media start, 32 bits only
  TaskMediaType mediaType;         // owned; empty when none
  DWORD streamId;                  // stored and reported, never interpreted
};

}  // namespace streampull
