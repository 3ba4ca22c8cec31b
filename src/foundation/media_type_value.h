// MediaTypeValue: the module's owned form of AM_MEDIA_TYPE.
//
// A value holds one AM_MEDIA_TYPE record, owns its format block (COM task memory, owned
// only while cbFormat is nonzero) and holds one reference on its pUnk when that is
// non-null. The record is reached through Get(), operator* and operator->, so a value is
// passed as `value.Get()` wherever an AM_MEDIA_TYPE* is expected; it is never a record
// itself, so no by-value copy of the record can share its block or its reference. Not
// thread-safe: the owner guards it (a filter's declared type: its type lock; a pin's
// connection type: its peer lock).
//
// The free routines work on raw AM_MEDIA_TYPE records (callers' records and records in
// task memory, the form in which types cross interfaces). None of them checks its record
// pointers for null, except DisposeTaskMediaType.
#pragma once

#include <strmif.h>

#include "foundation/task_memory.h"

namespace streampull {

// Writes the default value's fields over the whole record without releasing anything.
void FillMediaTypeDefaults(AM_MEDIA_TYPE* type);
// Frees the format block (when cbFormat is nonzero) and releases pUnk; other fields stay.
void ReleaseMediaTypeContents(AM_MEDIA_TYPE* type);
// TRUE when the record announces a format block (cbFormat nonzero) that it does not carry
// (pbFormat null). No copy of such a record can be made: every copy below refuses it.
BOOL MediaTypeLacksFormat(const AM_MEDIA_TYPE& type);
// Deep copy of `source` over `destination`, whose previous contents are not released.
// E_POINTER when the source lacks its format block (MediaTypeLacksFormat): this is the
// one place where such a record is refused, and every caller maps the status to its own
// answer. On E_POINTER and on E_OUTOFMEMORY the destination has the source's other
// fields, cbFormat 0, pbFormat null and pUnk null (no reference was taken, so none may be
// released).
HRESULT CloneMediaTypeInto(AM_MEDIA_TYPE* destination, const AM_MEDIA_TYPE* source);
// A deep copy of `source` in task memory, stored in `*copy` and freed with
// DisposeTaskMediaType. S_OK, or CloneMediaTypeInto's E_POINTER, or E_OUTOFMEMORY; on
// failure `*copy` is null and nothing is left allocated or referenced.
HRESULT NewTaskMediaType(const AM_MEDIA_TYPE* source, AM_MEDIA_TYPE** copy);
// Releases the contents of a task-memory record and frees it; null does nothing.
void DisposeTaskMediaType(AM_MEDIA_TYPE* type);
// TRUE when the major type or the format type is GUID_NULL.
BOOL IsMediaTypeIncomplete(const AM_MEDIA_TYPE& type);
// TRUE when every GUID field of `pattern` is GUID_NULL or equal to `type`'s, and, when
// the pattern names a format type, the format blocks are equal. Both records must carry
// the blocks they announce: the pin compares only its own copies and checked arguments.
BOOL MediaTypeFitsPattern(const AM_MEDIA_TYPE& type, const AM_MEDIA_TYPE& pattern);

// An owned media-type record in task memory (contents and record freed together).
using TaskMediaType = TaskMemory<AM_MEDIA_TYPE, DisposeTaskMediaType>;

class MediaTypeValue {
 public:
  // Every field zero, then bFixedSizeSamples TRUE and lSampleSize 1.
  MediaTypeValue();
  // Deep copy; if the format block cannot be copied the copy has no block and no pUnk.
  MediaTypeValue(const MediaTypeValue& other);
  ~MediaTypeValue();

  // Deep copy of `source` replacing this value's contents: CloneMediaTypeInto's status
  // (E_POINTER for a source that lacks its format block, E_OUTOFMEMORY when the block
  // could not be copied; the value then has the source's other fields, no format block
  // and no pUnk). Assigning a value's own record to it changes nothing.
  HRESULT Assign(const AM_MEDIA_TYPE& source);
  MediaTypeValue& operator=(const AM_MEDIA_TYPE& source);
  MediaTypeValue& operator=(const MediaTypeValue& source);
  // Exchanges the contents (format blocks and pUnk references included) with `other`'s,
  // copying and allocating nothing.
  void Swap(MediaTypeValue& other) noexcept;
  // Moves the contents into a new record in task memory, for handing out; the value is
  // left at its defaults. Empty when no record could be allocated: the value then keeps
  // its contents.
  TaskMediaType MoveToTaskMemory();

  // The record. Writing its format block or pUnk hands them to the value, which frees
  // the block (while cbFormat is nonzero) and releases the pUnk when it goes.
  AM_MEDIA_TYPE* Get() { return &record; }
  const AM_MEDIA_TYPE* Get() const { return &record; }
  AM_MEDIA_TYPE& operator*() { return record; }
  const AM_MEDIA_TYPE& operator*() const { return record; }
  AM_MEDIA_TYPE* operator->() { return &record; }
  const AM_MEDIA_TYPE* operator->() const { return &record; }

  void PutMajorType(const GUID& type);
  void PutSubtype(const GUID& type);
  // IsMediaTypeIncomplete and MediaTypeFitsPattern on the value's record.
  BOOL IsIncomplete() const;
  BOOL FitsPattern(const AM_MEDIA_TYPE& pattern) const;

 private:
  AM_MEDIA_TYPE record;
};

}  // namespace streampull
