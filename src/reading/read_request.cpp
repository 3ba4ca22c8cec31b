#include "reading/read_request.h"

namespace streampull {

namespace {

// A success code that some streams return to mark a break in the data; it becomes a
// discontinuity on the caller's sample.
const HRESULT kDiscontinuityCode = 0x00040000;

// TRUE when [position, position + length) ends exactly at `total`. Computed without
// signed overflow; a negative position or length never ends at the total.
BOOL EndsAtTotal(LONGLONG position, LONG length, LONGLONG total) {
  if (position < 0 || length < 0 || total < 0) return FALSE;
  const ULONGLONG end = static_cast<ULONGLONG>(position) + static_cast<ULONGLONG>(length);
  return end == static_cast<ULONGLONG>(total) ? TRUE : FALSE;
}

}  // namespace

void ReadRequest::Prepare(ByteSource* requestSource, LONGLONG requestPosition, LONG requestLength,
                          ReadAlignment requestAlignment, BYTE* requestBuffer,
                          IMediaSample* requestContext, DWORD_PTR requestUser) {
  source = requestSource;
  position = requestPosition;
  alignment = requestAlignment;
  length = requestLength;
  buffer = requestBuffer;
  context = requestContext;
  user = requestUser;
  status = VFW_E_TIMEOUT;
  prev = nullptr;
  next = nullptr;
}

LONGLONG ReadRequest::Transfer() {
  LONG count = 0;
  LONGLONG sizeSeen = ByteSource::kNotPositioned;
  status = source->ReadAt(position, buffer, length, alignment, &count, &sizeSeen);
  // Marked outside the source's lock: the sample may be the peer's.
  if (status == kDiscontinuityCode && context) {
    context->SetDiscontinuity(TRUE);
    status = S_OK;
  }
  if (sizeSeen != ByteSource::kNotPositioned && SUCCEEDED(status)) {
    if (count != length) {
      length = count;
      status = S_FALSE;
    } else {
      status = S_OK;
    }
  }
  return sizeSeen;
}

HRESULT ReadRequest::Perform() {
  Transfer();
  return status;
}

HRESULT ReadRequest::PerformQueued() {
  const LONGLONG sizeSeen = Transfer();
  if (status == S_FALSE) {
    // A refused positioning read nothing, wherever the source ends. A short read counts
    // as complete only if it stopped at the end of the data it was read from: the size
    // the positioning saw, in the same step of the source as the read.
    status = sizeSeen != ByteSource::kNotPositioned && EndsAtTotal(position, length, sizeSeen)
                 ? S_OK
                 : E_FAIL;
  }
  return status;
}

}  // namespace streampull
