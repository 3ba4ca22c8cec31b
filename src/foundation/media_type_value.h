// MediaTypeValue: the module's owned form of AM_MEDIA_TYPE.
//
// A value owns its format block (COM task memory, owned only while cbFormat is nonzero)
// and holds one reference on its pUnk when that is non-null. It adds no fields and no
// virtual operations to AM_MEDIA_TYPE, so it can be passed wherever an AM_MEDIA_TYPE* is
// expected. Not thread-safe: the owner guards it (for a filter's declared type, the
// filter lock).
//
// The free routines work on raw AM_MEDIA_TYPE records (callers' records and records in
// task memory, the form in which types cross interfaces). None of them checks its record
// pointers for null, except DisposeTaskMediaType.
#pragma once

#include <strmif.h>

#include "foundation/task_memory.h"

class MediaTypeValue : public AM_MEDIA_TYPE {
 public:
  // Every field zero, then bFixedSizeSamples TRUE and lSampleSize 1.
  MediaTypeValue();
  // Deep copy; if the format block cannot be copied the copy has no block and no pUnk.
  MediaTypeValue(const MediaTypeValue& other);
  ~MediaTypeValue();

  // Deep copy of `source` replacing this value's contents; E_OUTOFMEMORY when the format
  // block could not be copied (the value then has the source's other fields, no format
  // block and no pUnk). Assigning a value to itself changes nothing.
  HRESULT Assign(const AM_MEDIA_TYPE& source);
  MediaTypeValue& operator=(const AM_MEDIA_TYPE& source);
  MediaTypeValue& operator=(const MediaTypeValue& source);

  void PutMajorType(const GUID& type);
  void PutSubtype(const GUID& type);
  // TRUE when the major type or the format type is GUID_NULL.
  BOOL IsIncomplete() const;
  // TRUE when every GUID field of `pattern` is GUID_NULL or equal to this value's, and,
  // when the pattern names a format type, the format blocks are equal.
  BOOL FitsPattern(const AM_MEDIA_TYPE& pattern) const;
};

// Writes the default value's fields over the whole record without releasing anything.
void FillMediaTypeDefaults(AM_MEDIA_TYPE* type);
// Frees the format block (when cbFormat is nonzero) and releases pUnk; other fields stay.
void ReleaseMediaTypeContents(AM_MEDIA_TYPE* type);
// Deep copy of `source` over `destination`, whose previous contents are not released.
// On E_OUTOFMEMORY the destination has the source's other fields, cbFormat 0, pbFormat
// null and pUnk null (no reference was taken, so none may be released).
HRESULT CloneMediaTypeInto(AM_MEDIA_TYPE* destination, const AM_MEDIA_TYPE* source);
// A deep copy of `source` in task memory, freed with DisposeTaskMediaType; null on failure
// (nothing is then left allocated or referenced).
AM_MEDIA_TYPE* NewTaskMediaType(const AM_MEDIA_TYPE* source);
// Releases the contents of a task-memory record and frees it; null does nothing.
void DisposeTaskMediaType(AM_MEDIA_TYPE* type);

// An owned media-type record in task memory (contents and record freed together).
using TaskMediaType = TaskMemory<AM_MEDIA_TYPE, DisposeTaskMediaType>;
