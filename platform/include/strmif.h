// DirectShow interfaces (Linux stand-in). The interface declarations live in the
// dshow/ pieces, grouped by the subsystem that implements or calls them; every
// interface keeps its published slot order.
#pragma once

#include "objbase.h"
#include "uuids.h"
#include "vfwmsgs.h"

typedef LONGLONG REFERENCE_TIME;
typedef double REFTIME;

// Media type record; its layout matches the published one (72 bytes on 32-bit).
typedef struct _AMMediaType {
  GUID majortype;
  GUID subtype;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  ULONG lSampleSize;
  GUID formattype;
  IUnknown* pUnk;
  ULONG cbFormat;
  BYTE* pbFormat;
} AM_MEDIA_TYPE;

struct IPin;
struct IEnumPins;
struct IEnumMediaTypes;
struct IBaseFilter;
struct IMediaFilter;
struct IPersist;
struct IReferenceClock;
struct IFilterGraph;
struct IMediaEventSink;
struct IQualityControl;
struct IAMovieSetup;
struct IMediaSample;
struct IMediaSample2;
struct IMemAllocator;
struct IMemAllocatorCallbackTemp;
struct IMemAllocatorNotifyCallbackTemp;
struct IAsyncReader;
struct IFilterMapper;
struct IFilterMapper2;
struct IMoniker;
struct IEnumMoniker;
struct IEnumRegFilters;
struct IPropertyBag;

// In the order the interfaces refer to each other.
// clang-format off
#include "dshow/filter_interfaces.h"
#include "dshow/buffer_interfaces.h"
#include "dshow/async_reader.h"
#include "dshow/mapper_interfaces.h"
// clang-format on
