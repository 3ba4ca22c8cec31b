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

BOOL ReadRequest::PositionAndRead() {
  status = source->SetPointer(position);
  if (status != S_OK) return FALSE;
  LONG count = 0;
  status = source->Read(buffer, length, alignment, &count);
  if (status == kDiscontinuityCode && context) {
    context->SetDiscontinuity(TRUE);
    status = S_OK;
  }
  if (SUCCEEDED(status)) {
    if (count != length) {
      length = count;
      status = S_FALSE;
    } else {
      status = S_OK;
    }
  }
  return TRUE;
}

HRESULT ReadRequest::Perform() {
  source->Lock();
  PositionAndRead();
  source->Unlock();
  return status;
}

HRESULT ReadRequest::PerformQueued() {
  source->Lock();
  const BOOL positioned = PositionAndRead();
  if (status == S_FALSE) {
    // A refused positioning read nothing, wherever the source ends. A short read counts
    // as complete only if it stopped at the end of the data it was read from, so the size
    // is asked now, before the source's lock lets anything change it.
    LONGLONG total = 0;
    status = positioned && SUCCEEDED(source->Size(&total, nullptr)) &&
                     EndsAtTotal(position, length, total)
                 ? S_OK
                 : E_FAIL;
  }
  source->Unlock();
  return status;
}

}  // namespace streampull
