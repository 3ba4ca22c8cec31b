// Fuzzes the property blocks of a media sample from a committed MemoryAllocator:
// SetProperties and GetProperties with arbitrary bytes and lengths, mixed with the
// sample's other setters and with recycling through the allocator. Blocks live in heap
// allocations of exactly the length passed, so the sanitizer sees any access beyond
// them. After every step the sample's invariants must hold.
#include <objbase.h>
#include <strmif.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "buffers/memory_allocator.h"
#include "foundation/counted_object.h"
#include "foundation/media_type_value.h"
#include "fuzz_input.h"

namespace streampull {

namespace {

const DWORD kFlagsReported = 0x1DF;  // every flag GetProperties may report

// A media type of the fuzzer's own, with a format block, to attach through a block.
struct OwnedType {
  // Zeroes the whole type so every field not set here is null or zero, takes majortype from the
  // input, and adds a format block of 0 to 63 bytes filled with 0x5A; cbFormat is set only when
  // the allocation succeeded, so pbFormat and cbFormat always agree.
  explicit OwnedType(FuzzInput* in) {
    std::memset(&type, 0, sizeof type);
    in->Fill(&type.majortype, sizeof(GUID));
    type.lSampleSize = 1;
    const ULONG formatBytes = in->Below(64);
    if (formatBytes > 0) {
      type.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(formatBytes));
      if (type.pbFormat != nullptr) {
        type.cbFormat = formatBytes;
        std::memset(type.pbFormat, 0x5A, formatBytes);
      }
    }
  }
  // The type is freed when the step that made it ends, so any address of it passed to the sample
  // no longer points to live memory after that step.
  ~OwnedType() { ReleaseMediaTypeContents(&type); }
  AM_MEDIA_TYPE type;
};

// Checks what must hold of a sample between any two calls.
void CheckInvariants(IMediaSample2* sample, BYTE* buffer, LONG size) {
  FUZZ_CHECK(sample->GetSize() == size);
  FUZZ_CHECK(sample->GetActualDataLength() <= sample->GetSize());
  BYTE* pointer = nullptr;
  FUZZ_CHECK(sample->GetPointer(&pointer) == S_OK && pointer == buffer);

  AM_SAMPLE2_PROPERTIES block;
  // Prefilled with 0xCC, so a field GetProperties fails to write cannot match by chance.
  std::memset(&block, 0xCC, sizeof block);
  FUZZ_CHECK(sample->GetProperties(sizeof block, reinterpret_cast<BYTE*>(&block)) == S_OK);
  FUZZ_CHECK(block.cbData == sizeof block);
  FUZZ_CHECK((block.dwSampleFlags & ~kFlagsReported) == 0);
  FUZZ_CHECK(block.pbBuffer == buffer && block.cbBuffer == size);
  FUZZ_CHECK(block.lActual == sample->GetActualDataLength());
  AM_MEDIA_TYPE* type = nullptr;
  const HRESULT typed = sample->GetMediaType(&type);
  // The type-changed flag, GetMediaType's status and result, and the block's pMediaType must all
  // agree on whether a type is attached.
  const bool typeChanged = (block.dwSampleFlags & AM_SAMPLE_TYPECHANGED) != 0;
  FUZZ_CHECK(typed == (typeChanged ? S_OK : S_FALSE));
  FUZZ_CHECK((block.pMediaType != nullptr) == typeChanged);
  FUZZ_CHECK((type != nullptr) == typeChanged);
  // The type GetMediaType returned belongs to the caller, so it is disposed here on every pass.
  if (type != nullptr) DisposeTaskMediaType(type);
  FUZZ_CHECK(sample->IsSyncPoint() ==
             ((block.dwSampleFlags & AM_SAMPLE_SPLICEPOINT) ? S_OK : S_FALSE));
  FUZZ_CHECK(sample->IsPreroll() == ((block.dwSampleFlags & AM_SAMPLE_PREROLL) ? S_OK : S_FALSE));
  FUZZ_CHECK(sample->IsDiscontinuity() ==
             ((block.dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) ? S_OK : S_FALSE));
}

// Input bits choose the case. Bit 0 sends a short block as a null pointer. Bit 1 decides whether
// pMediaType names our own type. Bits 2 and 3 write the sample's real buffer pointer and size into
// the block. All other bytes come straight from the input.
void SetPropertiesStep(FuzzInput* in, IMediaSample2* sample, BYTE* buffer, LONG size) {
  const DWORD length = in->Below(120);
  const uint8_t choice = in->Take<uint8_t>();
  // Length 0 or below 4 must not look at the pointer at all.
  if (length < 4 && (choice & 1) != 0) {
    FUZZ_CHECK(sample->SetProperties(length, nullptr) == S_OK);
    return;
  }
  std::vector<BYTE> block(length);
  in->Fill(block.data(), length);
  OwnedType owned(in);
  const size_t typeAt = offsetof(AM_SAMPLE2_PROPERTIES, pMediaType);
  // A field is patched only when the block reaches its end: a 10-byte block that ends before
  // pMediaType keeps the input's bytes there. A covered pMediaType is always overwritten, so
  // random pointer bytes never reach the sample as a type.
  if (length >= typeAt + sizeof(AM_MEDIA_TYPE*)) {
    // A block can only name a type the caller owns: ours, or none.
    AM_MEDIA_TYPE* named = (choice & 2) != 0 ? &owned.type : nullptr;
    std::memcpy(block.data() + typeAt, &named, sizeof named);
  }
  const size_t bufferAt = offsetof(AM_SAMPLE2_PROPERTIES, pbBuffer);
  if ((choice & 4) != 0 && length >= bufferAt + sizeof(BYTE*)) {
    std::memcpy(block.data() + bufferAt, &buffer, sizeof buffer);
  }
  const size_t sizeAt = offsetof(AM_SAMPLE2_PROPERTIES, cbBuffer);
  if ((choice & 8) != 0 && length >= sizeAt + sizeof(LONG)) {
    std::memcpy(block.data() + sizeAt, &size, sizeof size);
  }

  // Snapshot for the refusal check below; its status is not checked here, since CheckInvariants
  // already requires GetProperties with a full block to succeed.
  AM_SAMPLE2_PROPERTIES before;
  sample->GetProperties(sizeof before, reinterpret_cast<BYTE*>(&before));
  const LONG actualBefore = sample->GetActualDataLength();
  const HRESULT status = sample->SetProperties(length, length == 0 ? nullptr : block.data());
  // Only flags, type-specific flags, stream id, type pointer and actual length are compared; the
  // other fields are not.
  if (FAILED(status)) {
    // A refused block changes nothing.
    AM_SAMPLE2_PROPERTIES after;
    sample->GetProperties(sizeof after, reinterpret_cast<BYTE*>(&after));
    FUZZ_CHECK(after.dwSampleFlags == before.dwSampleFlags);
    FUZZ_CHECK(after.dwTypeSpecificFlags == before.dwTypeSpecificFlags);
    FUZZ_CHECK(after.dwStreamId == before.dwStreamId);
    FUZZ_CHECK(after.pMediaType == before.pMediaType);
    FUZZ_CHECK(sample->GetActualDataLength() == actualBefore);
  }
}

// Prefills the output with 0xA5 and asks for 1 to 119 bytes. With length 10, written is 10: cbData
// must read 10, bytes 4 to 9 must equal the full block, and nothing else is checked. A length
// above the block's size must leave every byte past it as 0xA5. For lengths 1 to 3 only success is
// checked.
void GetPropertiesStep(FuzzInput* in, IMediaSample2* sample) {
  const DWORD length = in->Below(120);
  if (length == 0) {
    FUZZ_CHECK(sample->GetProperties(0, nullptr) == S_OK);
    return;
  }
  std::vector<BYTE> out(length, 0xA5);
  FUZZ_CHECK(sample->GetProperties(length, out.data()) == S_OK);
  AM_SAMPLE2_PROPERTIES full;
  sample->GetProperties(sizeof full, reinterpret_cast<BYTE*>(&full));
  const DWORD written = length < sizeof full ? length : static_cast<DWORD>(sizeof full);
  // The first bytes are the block's, with cbData telling how many; the rest untouched.
  if (written >= sizeof(DWORD)) {
    DWORD cbData = 0;
    std::memcpy(&cbData, out.data(), sizeof cbData);
    FUZZ_CHECK(cbData == written);
    // The comparison starts at byte 4 because cbData, the block's first DWORD, holds the requested
    // length rather than the full block's.
    FUZZ_CHECK(std::memcmp(out.data() + 4, reinterpret_cast<BYTE*>(&full) + 4, written - 4) == 0);
  }
  for (DWORD i = written; i < length; ++i) FUZZ_CHECK(out[i] == 0xA5);
}

}  // namespace

int FuzzOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  // The buffer size is 1 to 4096 bytes.
  const LONG bufferBytes = 1 + static_cast<LONG>(in.Below(4096));
  {
    IMemAllocator* allocator = nullptr;
    FUZZ_CHECK(NewMemoryAllocator(&allocator) == S_OK);
    // Asks for one buffer of bufferBytes, alignment 1 and no prefix. CheckInvariants then requires
    // every sample later taken from GetBuffer to sit on the same `buffer`.
    ALLOCATOR_PROPERTIES wanted = {1, bufferBytes, 1, 0};
    ALLOCATOR_PROPERTIES granted = {};
    FUZZ_CHECK(allocator->SetProperties(&wanted, &granted) == S_OK);
    FUZZ_CHECK(allocator->Commit() == S_OK);
    IMediaSample* plain = nullptr;
    FUZZ_CHECK(allocator->GetBuffer(&plain, nullptr, nullptr, 0) == S_OK);
    IMediaSample2* sample = nullptr;
    FUZZ_CHECK(plain->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample)) == S_OK);
    // The sample is now held only through the IMediaSample2 reference.
    plain->Release();
    BYTE* buffer = nullptr;
    sample->GetPointer(&buffer);
    std::memset(buffer, 0, static_cast<size_t>(bufferBytes));  // the whole buffer is ours
    CheckInvariants(sample, buffer, bufferBytes);

    for (int step = 0; step < 64 && !in.Empty(); ++step) {
      switch (in.Below(9)) {
        case 0:
        case 1:
          SetPropertiesStep(&in, sample, buffer, bufferBytes);
          break;
        case 2:
          GetPropertiesStep(&in, sample);
          break;
        case 3: {
          const LONG length = in.Take<LONG>();
          const HRESULT status = sample->SetActualDataLength(length);
          // With a 4096-byte buffer, 4097 must give VFW_E_BUFFER_OVERFLOW; every length up to the
          // buffer size, negative ones included, must give S_OK.
          FUZZ_CHECK(status == (length > bufferBytes ? VFW_E_BUFFER_OVERFLOW : S_OK));
          break;
        }
        case 4: {
          REFERENCE_TIME start = in.Take<REFERENCE_TIME>();
          REFERENCE_TIME stop = in.Take<REFERENCE_TIME>();
          // 0 passes no start, so the times must read as not set. 1 passes a start only, giving
          // VFW_S_NO_STOP_TIME. 2 passes both, which must come back unchanged.
          const uint8_t which = in.Take<uint8_t>() % 3;
          sample->SetTime(which == 0 ? nullptr : &start, which == 2 ? &stop : nullptr);
          REFERENCE_TIME gotStart = 0;
          REFERENCE_TIME gotStop = 0;
          const HRESULT status = sample->GetTime(&gotStart, &gotStop);
          if (which == 0) FUZZ_CHECK(status == VFW_E_SAMPLE_TIME_NOT_SET);
          if (which == 1) FUZZ_CHECK(status == VFW_S_NO_STOP_TIME && gotStart == start);
          if (which == 2) FUZZ_CHECK(status == S_OK && gotStart == start && gotStop == stop);
          break;
        }
        case 5: {
          OwnedType owned(&in);
          // Null detaches any type; otherwise our type is attached just before it is freed at the
          // end of this case.
          const bool none = (in.Take<uint8_t>() & 1) != 0;
          FUZZ_CHECK(sample->SetMediaType(none ? nullptr : &owned.type) == S_OK);
          break;
        }
        case 6: {
          LONGLONG start = in.Take<LONGLONG>();
          LONGLONG stop = in.Take<LONGLONG>();
          sample->SetMediaTime(&start, &stop);
          LONGLONG gotStart = 0;
          LONGLONG gotStop = 0;
          // Only the start is compared after SetMediaTime.
          FUZZ_CHECK(sample->GetMediaTime(&gotStart, &gotStop) == S_OK && gotStart == start);
          break;
        }
        case 7: {
          // Bit 0 sets the sync point, bit 1 preroll and bit 2 discontinuity.
          const uint8_t bits = in.Take<uint8_t>();
          sample->SetSyncPoint(bits & 1);
          sample->SetPreroll(bits & 2);
          sample->SetDiscontinuity(bits & 4);
          break;
        }
        default: {
          // Back to the allocator and out again: a recycled sample has no flags, no
          // times and no type, and keeps its buffer.
          sample->Release();
          FUZZ_CHECK(allocator->GetBuffer(&plain, nullptr, nullptr, 0) == S_OK);
          FUZZ_CHECK(plain->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample)) ==
                     S_OK);
          plain->Release();
          REFERENCE_TIME start = 0;
          REFERENCE_TIME stop = 0;
          FUZZ_CHECK(sample->GetTime(&start, &stop) == VFW_E_SAMPLE_TIME_NOT_SET);
          AM_MEDIA_TYPE* type = nullptr;
          FUZZ_CHECK(sample->GetMediaType(&type) == S_FALSE && type == nullptr);
          FUZZ_CHECK(sample->IsSyncPoint() == S_FALSE);
          break;
        }
      }
      CheckInvariants(sample, buffer, bufferBytes);
    }
    // The last sample reference goes before Decommit and the allocator's Release, so nothing the
    // allocator handed out is still held.
    sample->Release();
    allocator->Decommit();
    allocator->Release();
  }
  // Checked outside the scope, once every reference taken above has been dropped; a reference
  // leaked by any step remains counted here.
  FUZZ_CHECK(LiveObjectCount == 0);
  return 0;
}

}  // namespace streampull

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return streampull::FuzzOneInput(data, size);
}
