// Media samples and allocators (Linux stand-in): IMediaSample, IMediaSample2,
// IMemAllocator, IMemAllocatorCallbackTemp, IMemAllocatorNotifyCallbackTemp and their
// records. Included by strmif.h after AM_MEDIA_TYPE and REFERENCE_TIME; every interface
// keeps its published slot order and identifier.
#pragma once

PLATFORM_DEFINE_GUID(IID_IMediaSample, 0x56a8689a, 0x0ad4, 0x11ce, 0xb0, 0x3a, 0x00, 0x20, 0xaf,
                     0x0b, 0xa7, 0x70);
PLATFORM_DEFINE_GUID(IID_IMediaSample2, 0x36b73884, 0xc2c8, 0x11cf, 0x8b, 0x46, 0x00, 0x80, 0x5f,
                     0x6c, 0xef, 0x60);
PLATFORM_DEFINE_GUID(IID_IMemAllocator, 0x56a8689c, 0x0ad4, 0x11ce, 0xb0, 0x3a, 0x00, 0x20, 0xaf,
                     0x0b, 0xa7, 0x70);
PLATFORM_DEFINE_GUID(IID_IMemAllocatorCallbackTemp, 0x379a0cf0, 0xc1de, 0x11d2, 0xab, 0xf5, 0x00,
                     0xa0, 0xc9, 0x05, 0xf3, 0x75);
PLATFORM_DEFINE_GUID(IID_IMemAllocatorNotifyCallbackTemp, 0x92980b30, 0xc1de, 0x11d2, 0xab, 0xf5,
                     0x00, 0xa0, 0xc9, 0x05, 0xf3, 0x75);

// Buffer properties negotiated between a pin and an allocator.
typedef struct _AllocatorProperties {
  LONG cBuffers;  // number of buffers
  LONG cbBuffer;  // usable bytes per buffer
  LONG cbAlign;   // alignment of each buffer (prefix included)
  LONG cbPrefix;  // bytes reserved in front of each buffer
} ALLOCATOR_PROPERTIES;

// Bits of AM_SAMPLE2_PROPERTIES::dwSampleFlags.
enum tagAM_SAMPLE_PROPERTY_FLAGS {
  AM_SAMPLE_SPLICEPOINT = 0x1,
  AM_SAMPLE_PREROLL = 0x2,
  AM_SAMPLE_DATADISCONTINUITY = 0x4,
  AM_SAMPLE_TYPECHANGED = 0x8,
  AM_SAMPLE_TIMEVALID = 0x10,
  AM_SAMPLE_TIMEDISCONTINUITY = 0x40,
  AM_SAMPLE_FLUSH_ON_PAUSE = 0x80,
  AM_SAMPLE_STOPVALID = 0x100,
  AM_SAMPLE_ENDOFSTREAM = 0x200,
  AM_STREAM_MEDIA = 0,
  AM_STREAM_CONTROL = 1
};

// A sample's properties as one record (IMediaSample2). Callers may pass a shorter
// block; a field counts as present when the block reaches the field's end. 48 bytes in
// the 32-bit layout; pointer-sized fields make it larger in 64-bit builds.
typedef struct tagAM_SAMPLE2_PROPERTIES {
  DWORD cbData;
  DWORD dwTypeSpecificFlags;
  DWORD dwSampleFlags;
  LONG lActual;
  REFERENCE_TIME tStart;
  REFERENCE_TIME tStop;
  DWORD dwStreamId;
  AM_MEDIA_TYPE* pMediaType;
  BYTE* pbBuffer;
  LONG cbBuffer;
} AM_SAMPLE2_PROPERTIES;

// Flags of IMemAllocator::GetBuffer.
#define AM_GBF_PREVFRAMESKIPPED 1
#define AM_GBF_NOTASYNCPOINT 2
#define AM_GBF_NOWAIT 4
#define AM_GBF_NODDSURFACELOCK 8

struct IMediaSample : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetPointer(BYTE** buffer) = 0;
  virtual LONG STDMETHODCALLTYPE GetSize() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsSyncPoint() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL isSyncPoint) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsPreroll() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPreroll(BOOL isPreroll) = 0;
  virtual LONG STDMETHODCALLTYPE GetActualDataLength() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG length) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** mediaType) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE* mediaType) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsDiscontinuity() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL isDiscontinuity) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG* start, LONGLONG* stop) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG* start, LONGLONG* stop) = 0;

 protected:
  ~IMediaSample() = default;
};
typedef IMediaSample* PMEDIASAMPLE;

struct IMediaSample2 : IMediaSample {
  virtual HRESULT STDMETHODCALLTYPE GetProperties(DWORD length, BYTE* properties) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetProperties(DWORD length, const BYTE* properties) = 0;

 protected:
  ~IMediaSample2() = default;
};

struct IMemAllocator : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request,
                                                  ALLOCATOR_PROPERTIES* actual) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* properties) = 0;
  virtual HRESULT STDMETHODCALLTYPE Commit() = 0;
  virtual HRESULT STDMETHODCALLTYPE Decommit() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** sample, REFERENCE_TIME* start,
                                              REFERENCE_TIME* stop, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample* sample) = 0;

 protected:
  ~IMemAllocator() = default;
};
typedef IMemAllocator* PMEMALLOCATOR;

struct IMemAllocatorNotifyCallbackTemp : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE NotifyRelease() = 0;

 protected:
  ~IMemAllocatorNotifyCallbackTemp() = default;
};

struct IMemAllocatorCallbackTemp : IMemAllocator {
  virtual HRESULT STDMETHODCALLTYPE SetNotify(IMemAllocatorNotifyCallbackTemp* notify) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFreeCount(LONG* freeBuffers) = 0;

 protected:
  ~IMemAllocatorCallbackTemp() = default;
};

// The published 32-bit layout of the sample property record; partial blocks are
// measured against these field ends.
static_assert(sizeof(void*) != 4 || sizeof(AM_SAMPLE2_PROPERTIES) == 48,
              "AM_SAMPLE2_PROPERTIES is 48 bytes in the 32-bit layout");
static_assert(sizeof(void*) != 4 || offsetof(AM_SAMPLE2_PROPERTIES, pMediaType) == 36,
              "pMediaType follows dwStreamId at byte 36 in the 32-bit layout");
