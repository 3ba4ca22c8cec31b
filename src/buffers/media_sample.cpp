#include "buffers/media_sample.h"

#include <vfwmsgs.h>

#include <cstddef>
#include <cstring>
#include <utility>

#include "foundation/com_object_base.h"
#include "foundation/media_type_value.h"

namespace streampull {

namespace {

// Partial property blocks are measured against the real end of each field, so the
// rules hold for the 32-bit layout (48 bytes) and for wider pointer layouts alike.
#define SAMPLE2_FIELD_END(field) \
  (offsetof(AM_SAMPLE2_PROPERTIES, field) + sizeof(AM_SAMPLE2_PROPERTIES::field))

constexpr DWORD kEndCbData = SAMPLE2_FIELD_END(cbData);
constexpr DWORD kEndTypeSpecificFlags = SAMPLE2_FIELD_END(dwTypeSpecificFlags);
constexpr DWORD kEndSampleFlags = SAMPLE2_FIELD_END(dwSampleFlags);
constexpr DWORD kEndActual = SAMPLE2_FIELD_END(lActual);
constexpr DWORD kEndStart = SAMPLE2_FIELD_END(tStart);
constexpr DWORD kEndStop = SAMPLE2_FIELD_END(tStop);
constexpr DWORD kEndStreamId = SAMPLE2_FIELD_END(dwStreamId);
constexpr DWORD kEndMediaType = SAMPLE2_FIELD_END(pMediaType);
constexpr DWORD kEndBuffer = SAMPLE2_FIELD_END(pbBuffer);
constexpr DWORD kEndBufferSize = SAMPLE2_FIELD_END(cbBuffer);
constexpr DWORD kFullBlock = sizeof(AM_SAMPLE2_PROPERTIES);

#undef SAMPLE2_FIELD_END

// The published 32-bit layout (the product's ABI).
static_assert(sizeof(void*) != 4 || kFullBlock == 48, "AM_SAMPLE2_PROPERTIES is 48 bytes");
static_assert(sizeof(void*) != 4 ||
                  (kEndCbData == 4 && kEndTypeSpecificFlags == 8 && kEndSampleFlags == 12 &&
                   kEndActual == 16 && kEndStart == 24 && kEndStop == 32 && kEndStreamId == 36 &&
                   kEndMediaType == 40 && kEndBuffer == 44 && kEndBufferSize == 48),
              "AM_SAMPLE2_PROPERTIES field ends of the 32-bit layout");

// Every flag a property block may carry: the published flags up to
// AM_SAMPLE_STOPVALID, without MediaTimesSetFlag.
constexpr DWORD kSettableFlags = 0x1DF;
static_assert((kSettableFlags & MediaSample::MediaTimesSetFlag) == 0, "private flag excluded");

}  // namespace

MediaSample::MediaSample(IMemAllocator* owner, BYTE* bufferStart, LONG size)
    : StandaloneUnknown(0),
      flags(0),
      typeSpecificFlags(0),
      buffer(bufferStart),
      actualLength(size),
      bufferSize(size),
      allocator(owner),
      listNext(nullptr),
      startTime(0),
      stopTime(0),
      mediaStart(0),
      mediaStopDelta(0),
      streamId(0) {}

MediaSample::~MediaSample() = default;

void MediaSample::FinalRelease() {
  // Last reference: recycle without allocating, then return to the free list.
  if ((flags & AM_SAMPLE_TYPECHANGED) != 0) {
    SetMediaType(nullptr);
  }
  flags = 0;
  typeSpecificFlags = 0;
  streamId = 0;
  allocator->ReleaseBuffer(this);
}

HRESULT STDMETHODCALLTYPE MediaSample::GetPointer(BYTE** out) {
  if (out == nullptr) {
    return E_POINTER;
  }
  *out = buffer;
  return S_OK;
}

LONG STDMETHODCALLTYPE MediaSample::GetSize() { return bufferSize; }

HRESULT STDMETHODCALLTYPE MediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
  if (start == nullptr || stop == nullptr) {
    return E_POINTER;
  }
  if ((flags & AM_SAMPLE_STOPVALID) != 0) {
    *start = startTime;
    *stop = stopTime;
    return S_OK;
  }
  if ((flags & AM_SAMPLE_TIMEVALID) == 0) {
    return VFW_E_SAMPLE_TIME_NOT_SET;
  }
  *start = startTime;
  // Wrap-around arithmetic: the latest possible start must not overflow.
  *stop = static_cast<REFERENCE_TIME>(static_cast<ULONGLONG>(startTime) + 1u);
  return VFW_S_NO_STOP_TIME;
}

HRESULT STDMETHODCALLTYPE MediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
  if (start == nullptr) {
    flags &= ~static_cast<DWORD>(AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID);
    return S_OK;
  }
  startTime = *start;
  flags |= AM_SAMPLE_TIMEVALID;
  if (stop == nullptr) {
    flags &= ~static_cast<DWORD>(AM_SAMPLE_STOPVALID);
  } else {
    stopTime = *stop;
    flags |= AM_SAMPLE_STOPVALID;
  }
  return S_OK;
}

HRESULT MediaSample::SetFlag(DWORD bit, BOOL on) {
  if (on) {
    flags |= bit;
  } else {
    flags &= ~bit;
  }
  return S_OK;
}

HRESULT MediaSample::FlagResult(DWORD bit) const { return (flags & bit) != 0 ? S_OK : S_FALSE; }

HRESULT STDMETHODCALLTYPE MediaSample::IsSyncPoint() { return FlagResult(AM_SAMPLE_SPLICEPOINT); }

HRESULT STDMETHODCALLTYPE MediaSample::SetSyncPoint(BOOL isSyncPoint) {
  return SetFlag(AM_SAMPLE_SPLICEPOINT, isSyncPoint);
}

HRESULT STDMETHODCALLTYPE MediaSample::IsPreroll() { return FlagResult(AM_SAMPLE_PREROLL); }

HRESULT STDMETHODCALLTYPE MediaSample::SetPreroll(BOOL isPreroll) {
  return SetFlag(AM_SAMPLE_PREROLL, isPreroll);
}

HRESULT STDMETHODCALLTYPE MediaSample::IsDiscontinuity() {
  return FlagResult(AM_SAMPLE_DATADISCONTINUITY);
}

HRESULT STDMETHODCALLTYPE MediaSample::SetDiscontinuity(BOOL isDiscontinuity) {
  return SetFlag(AM_SAMPLE_DATADISCONTINUITY, isDiscontinuity);
}

LONG STDMETHODCALLTYPE MediaSample::GetActualDataLength() { return actualLength; }

HRESULT STDMETHODCALLTYPE MediaSample::SetActualDataLength(LONG length) {
  if (length > bufferSize) {
    return VFW_E_BUFFER_OVERFLOW;
  }
  actualLength = length;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MediaSample::GetMediaType(AM_MEDIA_TYPE** out) {
  if (out == nullptr) {
    return E_POINTER;
  }
  if ((flags & AM_SAMPLE_TYPECHANGED) == 0) {
    *out = nullptr;
    return S_FALSE;
  }
  return NewTaskMediaType(mediaType.Get(), out);
}

HRESULT STDMETHODCALLTYPE MediaSample::SetMediaType(AM_MEDIA_TYPE* type) {
  // A type that announces a format block it does not carry is refused before anything
  // changes, as a null pointer would be; the copy is what refuses it.
  TaskMediaType copy;
  const HRESULT hr = type != nullptr ? NewTaskMediaType(type, copy.Receive()) : S_OK;
  if (hr == E_POINTER) return E_POINTER;
  mediaType = std::move(copy);
  if (!mediaType) {
    flags &= ~static_cast<DWORD>(AM_SAMPLE_TYPECHANGED);
    return hr;
  }
  flags |= AM_SAMPLE_TYPECHANGED;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MediaSample::GetMediaTime(LONGLONG* start, LONGLONG* stop) {
  if (start == nullptr || stop == nullptr) {
    return E_POINTER;
  }
  if ((flags & MediaTimesSetFlag) == 0) {
    return VFW_E_MEDIA_TIME_NOT_SET;
  }
  *start = mediaStart;
  // Wrap-around arithmetic, like the 32-bit delta itself: no start and delta overflow.
  *stop = static_cast<LONGLONG>(static_cast<ULONGLONG>(mediaStart) +
                                static_cast<ULONGLONG>(static_cast<LONGLONG>(mediaStopDelta)));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MediaSample::SetMediaTime(LONGLONG* start, LONGLONG* stop) {
  if (start == nullptr) {
    flags &= ~MediaTimesSetFlag;
    return S_OK;
  }
  if (stop == nullptr) {
    return E_POINTER;
  }
  mediaStart = *start;
  // Only the difference of the low 32 bits is kept (wrap-around arithmetic).
  mediaStopDelta = static_cast<LONG>(static_cast<DWORD>(*stop) - static_cast<DWORD>(*start));
  flags |= MediaTimesSetFlag;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MediaSample::GetProperties(DWORD length, BYTE* out) {
  if (length == 0) {
    return S_OK;
  }
  if (out == nullptr) {
    return E_POINTER;
  }
  const DWORD n = length < kFullBlock ? length : kFullBlock;
  AM_SAMPLE2_PROPERTIES block;
  std::memset(&block, 0, sizeof(block));  // padding of wide layouts included
  block.cbData = n;
  block.dwTypeSpecificFlags = typeSpecificFlags;
  block.dwSampleFlags = flags & ~MediaTimesSetFlag;
  block.lActual = actualLength;
  block.tStart = startTime;
  block.tStop = stopTime;
  block.dwStreamId = streamId;
  block.pMediaType = (flags & AM_SAMPLE_TYPECHANGED) != 0 ? mediaType.Get() : nullptr;
  block.pbBuffer = buffer;
  block.cbBuffer = bufferSize;
  std::memcpy(out, &block, n);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MediaSample::SetProperties(DWORD length, const BYTE* in) {
  if (length < kEndCbData) {
    return S_OK;
  }
  if (in == nullptr) {
    return E_POINTER;
  }
  DWORD cbData;
  std::memcpy(&cbData, in, sizeof(cbData));
  if (cbData > kFullBlock) {
    return E_INVALIDARG;
  }
  const DWORD n = length < cbData ? length : cbData;
  // Work on a local copy of the part the caller provided; the rest stays zero and is
  // never looked at.
  AM_SAMPLE2_PROPERTIES block;
  std::memset(&block, 0, sizeof(block));
  std::memcpy(&block, in, n);

  // Every check comes before any change, so a failure leaves the sample as it was.
  if (n >= kEndSampleFlags) {
    if ((block.dwSampleFlags & ~kSettableFlags) != 0) {
      return E_INVALIDARG;
    }
    if ((block.dwSampleFlags & AM_SAMPLE_TIMEVALID) != 0 && (flags & AM_SAMPLE_TIMEVALID) == 0 &&
        n < kEndStop) {
      return E_INVALIDARG;
    }
  }
  if (n >= kEndBuffer && block.pbBuffer != nullptr && block.pbBuffer != buffer) {
    return E_INVALIDARG;
  }
  if (n >= kEndBufferSize) {
    if (block.cbBuffer != 0 && block.cbBuffer != bufferSize) {
      return E_INVALIDARG;
    }
    if (block.cbBuffer < block.lActual) {
      return E_INVALIDARG;
    }
  } else if (n >= kEndActual && block.lActual > bufferSize) {
    // Without cbBuffer in the block the length is checked against the buffer itself,
    // so a sample never claims more valid bytes than its buffer holds.
    return E_INVALIDARG;
  }
  TaskMediaType newType;
  if (n >= kEndMediaType && (block.dwSampleFlags & AM_SAMPLE_TYPECHANGED) != 0) {
    if (block.pMediaType == nullptr) {
      return E_POINTER;
    }
    // A block filled by GetProperties names the attached record itself: that type stays
    // attached as it is (a copy would be followed by freeing the very record the
    // caller's block still points at).
    if (block.pMediaType != mediaType.Get()) {
      // E_POINTER for a type lacking its format block, E_OUTOFMEMORY: nothing changed.
      const HRESULT hr = NewTaskMediaType(block.pMediaType, newType.Receive());
      if (FAILED(hr)) {
        return hr;
      }
    }
  }

  if (n >= kEndStreamId) {
    streamId = block.dwStreamId;
  }
  if (n >= kEndSampleFlags) {
    flags = block.dwSampleFlags | (flags & MediaTimesSetFlag);
    typeSpecificFlags = block.dwTypeSpecificFlags;
  } else if (n >= kEndTypeSpecificFlags) {
    typeSpecificFlags = block.dwTypeSpecificFlags;
  }
  if (n >= kEndActual) {
    actualLength = block.lActual;
  }
  if (n >= kEndStop) {
    stopTime = block.tStop;
  }
  if (n >= kEndStart) {
    startTime = block.tStart;
  }
  if (newType) {
    mediaType = std::move(newType);
  }
  // The flag tells whether a type is attached, whatever the block said.
  if (mediaType) {
    flags |= AM_SAMPLE_TYPECHANGED;
  } else {
    flags &= ~static_cast<DWORD>(AM_SAMPLE_TYPECHANGED);
  }
  return S_OK;
}

}  // namespace streampull
