#include "queued_byte_reader.h"

#include <algorithm>
#include <utility>

#include "exit_codes.h"
#include "foundation/sample_time.h"
#include "host_support.h"

namespace streampull_tool {

using streampull::ByteToTime;

QueuedByteReader::QueuedByteReader(IAsyncReader* reader, IMemAllocator* allocator, int64_t size,
                                   int32_t blockSize, int32_t alignment, int32_t depth)
    : ByteReader(size, blockSize),
      reader(reader),
      allocator(allocator),
      alignment(std::max(alignment, 1)),
      depth(std::max(depth, 1)) {}

QueuedByteReader::~QueuedByteReader() {
  GiveBackCurrent();
  try {
    Flush();
  } catch (const ToolFailure&) {
    // Already failing; the allocator's decommit takes back what could not be collected.
  }
}

void QueuedByteReader::GiveBackCurrent() {
  current.Reset();  // back to the allocator's free list
  currentIndex = -1;
}

// Queues blocks from nextRequest on while samples are free: `depth` samples in total,
// one of which may be the block handed out last.
void QueuedByteReader::RequestAhead() {
  const int64_t roundedEnd = (Size() + alignment - 1) / alignment * alignment;
  while (nextRequest < BlockCount() &&
         static_cast<int32_t>(queued.size()) + (current ? 1 : 0) < depth) {
    ComPtr<IMediaSample> sample;
    HRESULT status = allocator->GetBuffer(sample.Receive(), nullptr, nullptr, 0);
    if (FAILED(status) || !sample) ThrowCallFailure("IMemAllocator::GetBuffer", status);
    int64_t start = nextRequest * BlockSize();
    int64_t stop = std::min<int64_t>(start + BlockSize(), roundedEnd);
    REFERENCE_TIME startTime = ByteToTime(start);
    REFERENCE_TIME stopTime = ByteToTime(stop);
    sample->SetTime(&startTime, &stopTime);
    status = reader->Request(sample.Get(), static_cast<DWORD_PTR>(nextRequest));
    if (FAILED(status))
      ThrowCallFailure("IAsyncReader::Request at " + std::to_string(start), status);
    // The reference travels with the request; WaitForNext hands it back.
    sample.Detach();
    queued.push_back(nextRequest);
    ++nextRequest;
  }
}

void QueuedByteReader::Flush() {
  if (queued.empty()) return;
  HRESULT status = reader->BeginFlush();
  if (FAILED(status)) ThrowCallFailure("IAsyncReader::BeginFlush", status);
  while (!queued.empty()) {
    ComPtr<IMediaSample> sample;
    DWORD_PTR user = 0;
    reader->WaitForNext(INFINITE, sample.Receive(), &user);
    if (!sample) break;  // nothing left to hand back
    queued.pop_front();
  }
  queued.clear();
  status = reader->EndFlush();
  if (FAILED(status)) ThrowCallFailure("IAsyncReader::EndFlush", status);
}

const uint8_t* QueuedByteReader::Block(int64_t index, int32_t* length) {
  if (index == currentIndex) {
    BYTE* bytes = nullptr;
    current->GetPointer(&bytes);
    *length = currentLength;
    return bytes;
  }
  GiveBackCurrent();
  if (index < 0 || index >= BlockCount()) {
    *length = 0;
    return nullptr;
  }
  // A block inside the queued window is waited for, skipping those before it; any
  // other block means a seek: the queue is flushed and restarts at that block.
  bool inWindow = !queued.empty() && index >= queued.front() && index <= queued.back();
  if (!inWindow) {
    Flush();
    nextRequest = index;
  }
  RequestAhead();
  for (;;) {
    ComPtr<IMediaSample> sample;
    DWORD_PTR user = 0;
    HRESULT status = reader->WaitForNext(INFINITE, sample.Receive(), &user);
    if (FAILED(status) || !sample) {
      if (!queued.empty()) queued.pop_front();
      ThrowCallFailure("IAsyncReader::WaitForNext for block " + std::to_string(index), status);
    }
    int64_t got = queued.front();
    queued.pop_front();
    if (static_cast<int64_t>(user) != got) {
      throw ToolFailure(kExitModuleFailure, "IAsyncReader::WaitForNext handed back block " +
                                                std::to_string(user) + " where block " +
                                                std::to_string(got) + " was due");
    }
    if (got != index) {
      sample.Reset();  // free again before more blocks are requested
      RequestAhead();
      continue;
    }
    current = std::move(sample);
    currentIndex = index;
    int64_t expected = std::min<int64_t>(BlockSize(), Size() - index * BlockSize());
    currentLength =
        static_cast<int32_t>(std::min<int64_t>(current->GetActualDataLength(), expected));
    if (currentLength < expected) {
      throw ToolFailure(kExitModuleFailure, "short read: block " + std::to_string(index) +
                                                " came back with " + std::to_string(currentLength) +
                                                " of " + std::to_string(expected) + " bytes");
    }
    RequestAhead();
    BYTE* bytes = nullptr;
    HRESULT pointer = current->GetPointer(&bytes);
    if (FAILED(pointer)) ThrowCallFailure("IMediaSample::GetPointer", pointer);
    *length = currentLength;
    return bytes;
  }
}

}  // namespace streampull_tool
