/*
 * Implements the owned media-type value on free routines that work on raw records. The copy
 * constructor, Assign and NewTaskMediaType all copy through CloneMediaTypeInto. The destructor,
 * Assign and DisposeTaskMediaType all free through ReleaseMediaTypeContents. So ownership of the
 * format block and the pUnk reference follows one rule throughout. Assign releases before it
 * clones, so the old block is never left behind.
 */
#include "foundation/media_type_value.h"

#include <cstddef>
#include <cstring>
#include <utility>

namespace streampull {

// Media types cross interfaces as records: on the 32-bit target the record has its
// published 72-byte layout.
static_assert(sizeof(void*) != 4 || sizeof(AM_MEDIA_TYPE) == 72, "AM_MEDIA_TYPE is 72 bytes");
static_assert(sizeof(void*) != 4 || offsetof(AM_MEDIA_TYPE, pbFormat) == 68,
              "pbFormat ends the record");

MediaTypeValue::MediaTypeValue() { FillMediaTypeDefaults(&record); }

// The clone's status is dropped. On failure the copy keeps the source's other fields with no block
// and no pUnk, which the destructor can release without harm.
MediaTypeValue::MediaTypeValue(const MediaTypeValue& other) : record() {
  CloneMediaTypeInto(&record, &other.record);
}

MediaTypeValue::~MediaTypeValue() { ReleaseMediaTypeContents(&record); }

HRESULT MediaTypeValue::Assign(const AM_MEDIA_TYPE& source) {
  // Without this check, the release would zero cbFormat and null pbFormat on the source itself.
  // The clone would then copy an empty record and the block would be lost.
  if (&source == &record) return S_OK;
  ReleaseMediaTypeContents(&record);
  return CloneMediaTypeInto(&record, &source);
}

MediaTypeValue& MediaTypeValue::operator=(const AM_MEDIA_TYPE& source) {
  // Assign's status is dropped here; a failed copy shows only as a value with cbFormat 0 and no
  // pUnk.
  Assign(source);
  return *this;
}

MediaTypeValue& MediaTypeValue::operator=(const MediaTypeValue& source) {
  Assign(source.record);
  return *this;
}

void MediaTypeValue::Swap(MediaTypeValue& other) noexcept { std::swap(record, other.record); }

TaskMediaType MediaTypeValue::MoveToTaskMemory() {
  AM_MEDIA_TYPE* moved = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  // On allocation failure the record is untouched, so the value keeps everything it owned.
  if (moved == nullptr) return TaskMediaType();
  // The new record takes over the format block and the pUnk reference.
  *moved = record;
  // Defaults are written without releasing: the block and reference now belong to the moved
  // record, and releasing here would free what is handed out.
  FillMediaTypeDefaults(&record);
  return TaskMediaType(moved);
}

void MediaTypeValue::PutMajorType(const GUID& type) { record.majortype = type; }

void MediaTypeValue::PutSubtype(const GUID& type) { record.subtype = type; }

BOOL MediaTypeValue::IsIncomplete() const { return IsMediaTypeIncomplete(record); }

BOOL MediaTypeValue::FitsPattern(const AM_MEDIA_TYPE& pattern) const {
  return MediaTypeFitsPattern(record, pattern);
}

void FillMediaTypeDefaults(AM_MEDIA_TYPE* type) {
  // Zeroing clears cbFormat, pbFormat and pUnk, so a fresh record owns nothing and releasing it
  // does nothing.
  std::memset(static_cast<void*>(type), 0, sizeof(AM_MEDIA_TYPE));
  type->bFixedSizeSamples = TRUE;
  type->lSampleSize = 1;
}

void ReleaseMediaTypeContents(AM_MEDIA_TYPE* type) {
  // Ownership of the block follows cbFormat, not pbFormat: with cbFormat 0, whatever pbFormat
  // holds is left alone.
  if (type->cbFormat != 0) {
    CoTaskMemFree(type->pbFormat);
    type->cbFormat = 0;
    type->pbFormat = nullptr;
  }
  if (type->pUnk) {
    IUnknown* unknown = type->pUnk;
    // The field is cleared before Release, so the record never names an object whose last
    // reference may just have gone.
    type->pUnk = nullptr;
    unknown->Release();
  }
}

BOOL MediaTypeLacksFormat(const AM_MEDIA_TYPE& type) {
  // TRUE only for the combination; cbFormat 0 with a null pbFormat is the ordinary record without
  // a block.
  return type.cbFormat != 0 && type.pbFormat == nullptr ? TRUE : FALSE;
}

HRESULT CloneMediaTypeInto(AM_MEDIA_TYPE* destination, const AM_MEDIA_TYPE* source) {
  // Work from a copy of the source record so that cloning a record onto itself reads the
  // original format block.
  const AM_MEDIA_TYPE original = *source;
  *destination = original;
  // With cbFormat 0 the destination keeps the source's pbFormat pointer unchanged, and does not
  // own it.
  if (original.cbFormat != 0) {
    const bool lacksFormat = MediaTypeLacksFormat(original) != FALSE;
    destination->pbFormat =
        lacksFormat ? nullptr : static_cast<BYTE*>(CoTaskMemAlloc(original.cbFormat));
    if (!destination->pbFormat) {
      // No reference was taken on pUnk, so the destination must not carry it: releasing
      // the destination later would release a reference it never held.
      destination->cbFormat = 0;
      destination->pUnk = nullptr;
      // Example: cbFormat 88 with a null pbFormat gives E_POINTER without allocating; a real
      // 88-byte block that cannot be allocated gives E_OUTOFMEMORY.
      return lacksFormat ? E_POINTER : E_OUTOFMEMORY;
    }
    std::memcpy(destination->pbFormat, original.pbFormat, original.cbFormat);
  }
  // The reference is taken only after the block copy has succeeded, so the failure path above has
  // nothing to undo.
  if (destination->pUnk) destination->pUnk->AddRef();
  return S_OK;
}

HRESULT NewTaskMediaType(const AM_MEDIA_TYPE* source, AM_MEDIA_TYPE** copy) {
  *copy = nullptr;
  AM_MEDIA_TYPE* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (!type) return E_OUTOFMEMORY;
  const HRESULT hr = CloneMediaTypeInto(type, source);
  if (FAILED(hr)) {
    // Only the record is freed: the failed clone left it with no block and no pUnk.
    CoTaskMemFree(type);
    return hr;
  }
  *copy = type;
  return S_OK;
}

void DisposeTaskMediaType(AM_MEDIA_TYPE* type) {
  if (!type) return;
  ReleaseMediaTypeContents(type);
  CoTaskMemFree(type);
}

BOOL IsMediaTypeIncomplete(const AM_MEDIA_TYPE& type) {
  // The subtype is not checked, so a record whose only GUID_NULL field is the subtype counts as
  // complete.
  return IsEqualGUID(type.majortype, GUID_NULL) || IsEqualGUID(type.formattype, GUID_NULL) ? TRUE
                                                                                           : FALSE;
}

// GUID_NULL fields of the pattern act as wildcards. Example: a pattern naming only a major type
// fits every subtype and every format of that major type.
BOOL MediaTypeFitsPattern(const AM_MEDIA_TYPE& type, const AM_MEDIA_TYPE& pattern) {
  if (!IsEqualGUID(pattern.majortype, GUID_NULL) &&
      !IsEqualGUID(pattern.majortype, type.majortype)) {
    return FALSE;
  }
  if (!IsEqualGUID(pattern.subtype, GUID_NULL) && !IsEqualGUID(pattern.subtype, type.subtype)) {
    return FALSE;
  }
  if (IsEqualGUID(pattern.formattype, GUID_NULL)) return TRUE;
  if (!IsEqualGUID(pattern.formattype, type.formattype)) return FALSE;
  // Sizes are compared before bytes, so memcmp reads no further than either block. Two zero sizes
  // match without reading pbFormat.
  if (type.cbFormat != pattern.cbFormat) return FALSE;
  if (type.cbFormat == 0) return TRUE;
  return std::memcmp(type.pbFormat, pattern.pbFormat, type.cbFormat) == 0 ? TRUE : FALSE;
}

}  // namespace streampull
