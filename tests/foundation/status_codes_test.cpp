// Status conversions: Win32 codes, the last error after a failed call, and the mappers'
// "entry not found".
#include "foundation/status_codes.h"

#include <gtest/gtest.h>

namespace streampull {

TEST(StatusCodes, Win32CodesBecomeFailuresAndSuccessStaysSuccess) {
  struct Row {
    LONG code;
    HRESULT expected;
  };
  const Row rows[] = {
      {ERROR_SUCCESS, S_OK},
      {ERROR_FILE_NOT_FOUND, static_cast<HRESULT>(0x80070002)},
      {ERROR_ACCESS_DENIED, static_cast<HRESULT>(0x80070005)},
      {ERROR_NO_UNICODE_TRANSLATION, static_cast<HRESULT>(0x80070459)},
  };
  for (const Row& row : rows) EXPECT_EQ(HResultFromWin32(row.code), row.expected) << row.code;
}

TEST(StatusCodes, TheLastErrorOfAFailedCallIsNeverSuccess) {
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(HResultFromLastError(), static_cast<HRESULT>(0x80070005));
  // A failed call that left no last error still reads as a failure.
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(HResultFromLastError(), E_FAIL);
}

TEST(StatusCodes, OnlyTheMappersEntryNotFoundCountsAsSuccess) {
  EXPECT_EQ(MapperResult(static_cast<HRESULT>(0x80070002)), S_OK);
  EXPECT_EQ(MapperResult(S_FALSE), S_FALSE);
  EXPECT_EQ(MapperResult(static_cast<HRESULT>(0x80070005)), static_cast<HRESULT>(0x80070005));
  EXPECT_EQ(MapperResult(E_FAIL), E_FAIL);
}

}  // namespace streampull
