#include "reading/read_request.h"

// A success code that some streams return to mark a break in the data; it becomes a
// discontinuity on the caller's sample.
static const HRESULT kDiscontinuityCode = 0x00040000;

void ReadRequest::Prepare(ByteSource* requestSource, LONGLONG requestPosition, LONG requestLength,
                          BOOL requestAligned, BYTE* requestBuffer, IMediaSample* requestContext,
                          DWORD_PTR requestUser) {
  source = requestSource;
  position = requestPosition;
  aligned = requestAligned;
  length = requestLength;
  buffer = requestBuffer;
  context = requestContext;
  user = requestUser;
  status = VFW_E_TIMEOUT;
  next = nullptr;
}

HRESULT ReadRequest::Perform() {
  source->Lock();
  status = source->SetPointer(position);
  if (status == S_OK) {
    LONG count = 0;
    status = source->Read(buffer, length, aligned, &count);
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
  }
  source->Unlock();
  return status;
}
