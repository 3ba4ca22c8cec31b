// MediaTypeValue and the media type routines.
#include "foundation/media_type_value.h"

#include <gtest/gtest.h>

#include "media_type_test_fixture.h"

namespace streampull {

namespace {

// The defaults are fixed-size samples of size 1, no temporal compression, null GUIDs, no pUnk and
// no block.
TEST_F(MediaTypeTest, DefaultValueIsIncompleteWithFixedSizeSamples) {
  MediaTypeValue type;
  EXPECT_TRUE(type->bFixedSizeSamples);
  EXPECT_EQ(type->lSampleSize, 1u);
  EXPECT_FALSE(type->bTemporalCompression);
  EXPECT_EQ(type->majortype, GUID_NULL);
  EXPECT_EQ(type->subtype, GUID_NULL);
  EXPECT_EQ(type->formattype, GUID_NULL);
  EXPECT_EQ(type->pUnk, nullptr);
  EXPECT_EQ(type->cbFormat, 0u);
  EXPECT_EQ(type->pbFormat, nullptr);

  AM_MEDIA_TYPE raw;
  // Every byte is filled with 0xAB first, so the memcmp matches only if FillMediaTypeDefaults
  // writes the same bytes as the default value holds, across the whole record.
  std::memset(&raw, 0xAB, sizeof raw);
  FillMediaTypeDefaults(&raw);
  EXPECT_EQ(std::memcmp(&raw, type.Get(), sizeof raw), 0);
}

// A type is incomplete when its major or format type is GUID_NULL; a null subtype alone does not
// make it incomplete (last row).
TEST_F(MediaTypeTest, IncompleteWhenMajorOrFormatTypeIsMissing) {
  const struct {
    GUID major, sub, format;
    BOOL incomplete;
  } cases[] = {
      {GUID_NULL, GUID_NULL, GUID_NULL, TRUE},
      {MEDIATYPE_Stream, GUID_NULL, GUID_NULL, TRUE},
      {GUID_NULL, MEDIASUBTYPE_Avi, kFormatA, TRUE},
      {MEDIATYPE_Stream, GUID_NULL, kFormatA, FALSE},
  };
  for (const auto& c : cases) {
    MediaTypeValue type;
    type.PutMajorType(c.major);
    type.PutSubtype(c.sub);
    type->formattype = c.format;
    EXPECT_EQ(type.IsIncomplete(), c.incomplete);
  }
}

// The value is Video/Avi/kFormatA with the block {1,2,3,4}. A pattern field of GUID_NULL matches
// anything, and a given format type also needs an equal cbFormat and equal block bytes: size 3
// fails, and so does a last byte of 5.
TEST_F(MediaTypeTest, FitsPatternTreatsNullGuidsAsWildcards) {
  MediaTypeValue value = TypeWithBlock(nullptr);
  BYTE sameBlock[4] = {1, 2, 3, 4};
  BYTE otherBlock[4] = {1, 2, 3, 5};
  const struct {
    const char* name;
    GUID major, sub, format;
    ULONG cbFormat;
    BYTE* pbFormat;
    BOOL fits;
  } cases[] = {
      {"all wildcards", GUID_NULL, GUID_NULL, GUID_NULL, 0, nullptr, TRUE},
      {"major only", MEDIATYPE_Video, GUID_NULL, GUID_NULL, 0, nullptr, TRUE},
      {"other major", MEDIATYPE_Audio, GUID_NULL, GUID_NULL, 0, nullptr, FALSE},
      {"major and sub", MEDIATYPE_Video, MEDIASUBTYPE_Avi, GUID_NULL, 0, nullptr, TRUE},
      {"other sub", MEDIATYPE_Video, MEDIASUBTYPE_WAVE, GUID_NULL, 0, nullptr, FALSE},
      {"same block", GUID_NULL, GUID_NULL, kFormatA, 4, sameBlock, TRUE},
      {"other block", GUID_NULL, GUID_NULL, kFormatA, 4, otherBlock, FALSE},
      {"other size", GUID_NULL, GUID_NULL, kFormatA, 3, sameBlock, FALSE},
      {"other format", GUID_NULL, GUID_NULL, kFormatB, 4, sameBlock, FALSE},
  };
  for (const auto& c : cases) {
    AM_MEDIA_TYPE pattern;
    FillMediaTypeDefaults(&pattern);
    pattern.majortype = c.major;
    pattern.subtype = c.sub;
    pattern.formattype = c.format;
    pattern.cbFormat = c.cbFormat;
    pattern.pbFormat = c.pbFormat;
    EXPECT_EQ(value.FitsPattern(pattern), c.fits) << c.name;
  }

  // Equal format types with no blocks match without the block pointers being read.
  MediaTypeValue empty;
  empty->formattype = kFormatA;
  empty->pbFormat = reinterpret_cast<BYTE*>(1);  // never dereferenced
  AM_MEDIA_TYPE pattern;
  FillMediaTypeDefaults(&pattern);
  pattern.formattype = kFormatA;
  pattern.pbFormat = reinterpret_cast<BYTE*>(2);
  EXPECT_TRUE(empty.FitsPattern(pattern));
  empty->pbFormat = nullptr;
}

// The count is 2 (the fixture's and the source's); the clone adds a third and copies the block
// into new memory.
TEST_F(MediaTypeTest, CloneCopiesTheBlockAndReferencesPUnk) {
  MediaTypeValue source = TypeWithBlock(&unknown);
  ASSERT_EQ(unknown.RefCount(), 2);

  AM_MEDIA_TYPE copy;
  ASSERT_EQ(CloneMediaTypeInto(&copy, source.Get()), S_OK);
  EXPECT_EQ(unknown.RefCount(), 3);
  EXPECT_NE(copy.pbFormat, source->pbFormat);
  ASSERT_EQ(copy.cbFormat, 4u);
  EXPECT_EQ(std::memcmp(copy.pbFormat, source->pbFormat, 4), 0);
  EXPECT_EQ(copy.majortype, MEDIATYPE_Video);

  // Releasing the copy gives back its pUnk (3→2) and empties size, block and pUnk, while the GUIDs
  // stay as they were.
  ReleaseMediaTypeContents(&copy);
  EXPECT_EQ(unknown.RefCount(), 2);
  EXPECT_EQ(copy.pUnk, nullptr);
  EXPECT_EQ(copy.cbFormat, 0u);
  EXPECT_EQ(copy.pbFormat, nullptr);
  EXPECT_EQ(copy.majortype, MEDIATYPE_Video) << "other fields keep their values";
}

// Self-assignment returns S_OK without touching the block or the count.
TEST_F(MediaTypeTest, AssignReplacesContentsAndIgnoresSelfAssignment) {
  MediaTypeValue value = TypeWithBlock(&unknown, 7);
  BYTE* block = value->pbFormat;
  EXPECT_EQ(value.Assign(*value), S_OK);
  EXPECT_EQ(value->pbFormat, block) << "self-assignment keeps the block";
  EXPECT_EQ(unknown.RefCount(), 2);

  MediaTypeValue other = TypeWithBlock(nullptr, 9);
  // Assignment releases the old pUnk (2→1) and copies the other value's block into fresh memory,
  // first byte 9.
  value = other;  // releases the old pUnk and block, copies the new block
  EXPECT_EQ(unknown.RefCount(), 1);
  EXPECT_EQ(value->pUnk, nullptr);
  ASSERT_EQ(value->cbFormat, 4u);
  EXPECT_EQ(value->pbFormat[0], 9);
  EXPECT_NE(value->pbFormat, other->pbFormat);

  // The copy constructor allocates its own block, and every field still matches.
  MediaTypeValue copied(value);
  EXPECT_NE(copied->pbFormat, value->pbFormat);
  EXPECT_TRUE(copied.FitsPattern(*value));
}

// A type that announces a format block it does not carry is refused by every copy, with
// E_POINTER, before anything is read from the missing block or referenced: the copy
// keeps the other fields, no block and no pUnk, so releasing it releases nothing.
TEST_F(MediaTypeTest, EveryCopyRefusesATypeLackingItsFormatBlock) {
  // Freeing the block while cbFormat stays 4 is what MediaTypeLacksFormat reports.
  MediaTypeValue lacking = TypeWithBlock(&unknown);
  CoTaskMemFree(lacking->pbFormat);
  lacking->pbFormat = nullptr;  // cbFormat stays 4
  ASSERT_TRUE(MediaTypeLacksFormat(*lacking));
  EXPECT_FALSE(MediaTypeLacksFormat(*TypeWithBlock(nullptr)));

  AM_MEDIA_TYPE clone;
  EXPECT_EQ(CloneMediaTypeInto(&clone, lacking.Get()), E_POINTER);
  EXPECT_EQ(clone.cbFormat, 0u);
  EXPECT_EQ(clone.pbFormat, nullptr);
  EXPECT_EQ(clone.pUnk, nullptr);
  EXPECT_EQ(clone.majortype, MEDIATYPE_Video);

  MediaTypeValue assigned = TypeWithBlock(nullptr);
  EXPECT_EQ(assigned.Assign(*lacking), E_POINTER);
  EXPECT_EQ(assigned->cbFormat, 0u);
  EXPECT_EQ(assigned->pUnk, nullptr);

  // Preset to a non-null pointer to show that the refusal clears it.
  AM_MEDIA_TYPE* task = lacking.Get();
  EXPECT_EQ(NewTaskMediaType(lacking.Get(), &task), E_POINTER);
  EXPECT_EQ(task, nullptr);
  EXPECT_EQ(unknown.RefCount(), 2) << "no copy took a reference";
  // lacking still holds its pUnk reference, given back when it is destroyed, which brings the
  // count to the 1 that TearDown expects.
  lacking->cbFormat = 0;  // nothing of its own to free
}

// Swap and MoveToTaskMemory hand the format block and the pUnk reference over: nothing
// is copied, referenced again or released.
TEST_F(MediaTypeTest, SwapAndMoveHandOverTheBlockAndTheReference) {
  // Swap exchanges blocks and pUnk: the count stays at 2 and the block pointer moves with it.
  MediaTypeValue value = TypeWithBlock(&unknown, 7);
  MediaTypeValue other = TypeWithBlock(nullptr, 9);
  BYTE* const block = value->pbFormat;
  value.Swap(other);
  EXPECT_EQ(other->pbFormat, block);
  EXPECT_EQ(other->pUnk, &unknown);
  EXPECT_EQ(value->pbFormat[0], 9);
  EXPECT_EQ(value->pUnk, nullptr);
  EXPECT_EQ(unknown.RefCount(), 2);

  // The record and its block move into task memory without a copy; the source is left at its
  // defaults, and moved.Reset disposes of it (2→1).
  TaskMediaType moved = other.MoveToTaskMemory();
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->pbFormat, block);
  EXPECT_EQ(moved->pUnk, &unknown);
  EXPECT_EQ(moved->majortype, MEDIATYPE_Video);
  EXPECT_EQ(unknown.RefCount(), 2);
  AM_MEDIA_TYPE defaults;
  FillMediaTypeDefaults(&defaults);
  EXPECT_EQ(std::memcmp(other.Get(), &defaults, sizeof defaults), 0) << "left at its defaults";
  moved.Reset();
  EXPECT_EQ(unknown.RefCount(), 1);
}

}  // namespace

}  // namespace streampull
