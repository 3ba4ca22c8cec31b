// Fuzzes MemoryAllocator with arbitrary ALLOCATOR_PROPERTIES and arbitrary sequences of
// SetProperties, Commit, Decommit, GetBuffer, sample releases and GetFreeCount. Granted
// properties must be consistent; every buffer handed out must have the granted size,
// lie within memory that can be written (its first and last byte and its prefix are),
// respect the alignment, and never overlap another buffer in use.
#include <objbase.h>
#include <strmif.h>
#include <vfwmsgs.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "buffers/memory_allocator.h"
#include "foundation/counted_object.h"
#include "fuzz_input.h"

namespace streampull {

namespace {

// Commits larger than this are not attempted: they would only measure the machine.
const LONGLONG kMostBytes = 32LL << 20;
const LONG kMostBuffers = 512;

struct Held {
  IMediaSample* sample;
  BYTE* start;  // the prefix's first byte
  BYTE* end;    // one past the buffer's last byte
  BYTE tag;
};

LONG ReadLong(FuzzInput* in) {
  switch (in->Below(4)) {
    case 0:
      return in->Take<LONG>();  // anything at all
    case 1:
      return static_cast<LONG>(in->Below(64));
    case 2:
      return static_cast<LONG>(in->Below(70000));
    default:
      return 1 << in->Below(18);
  }
}

class Session {
 public:
  explicit Session(FuzzInput* in) : in(in) { FUZZ_CHECK(NewMemoryAllocator(&allocator) == S_OK); }
  ~Session() {
    for (Held& held : holding) Return(&held);
    allocator->Decommit();
    FUZZ_CHECK(allocator->Release() == 0);
  }

  void Run() {
    for (int step = 0; step < 40 && !in->Empty(); ++step) {
      switch (in->Below(7)) {
        case 0:
          SetProperties();
          break;
        case 1:
          Commit();
          break;
        case 2:
          FUZZ_CHECK(allocator->Decommit() == S_OK);
          committed = false;
          break;
        case 3:
        case 4:
          GetBuffer();
          break;
        case 5:
          if (!holding.empty()) {
            const size_t which = in->Below(static_cast<uint32_t>(holding.size()));
            Return(&holding[which]);
            holding.erase(holding.begin() + static_cast<long>(which));
          }
          break;
        default: {
          IMemAllocatorCallbackTemp* counting = nullptr;
          FUZZ_CHECK(allocator->QueryInterface(IID_IMemAllocatorCallbackTemp,
                                               reinterpret_cast<void**>(&counting)) == S_OK);
          LONG free = -1;
          FUZZ_CHECK(counting->GetFreeCount(&free) == S_OK);
          counting->Release();
          // Buffers not yet made count as free.
          const ALLOCATOR_PROPERTIES& set = changed ? pendingProperties : granted;
          FUZZ_CHECK(free == set.cBuffers - static_cast<LONG>(holding.size()));
          break;
        }
      }
    }
  }

 private:
  void SetProperties() {
    ALLOCATOR_PROPERTIES wanted = {ReadLong(in), ReadLong(in), ReadLong(in), ReadLong(in)};
    ALLOCATOR_PROPERTIES result;
    std::memset(&result, 0x5A, sizeof result);
    const HRESULT status = allocator->SetProperties(&wanted, &result);
    if (FAILED(status)) {
      FUZZ_CHECK(result.cBuffers == 0 && result.cbBuffer == 0 && result.cbAlign == 0 &&
                 result.cbPrefix == 0);
      return;
    }
    FUZZ_CHECK(!committed && holding.empty());
    FUZZ_CHECK(result.cBuffers == wanted.cBuffers && result.cbAlign == wanted.cbAlign &&
               result.cbPrefix == wanted.cbPrefix);
    // A usable size is only ever rounded up, by less than the alignment. (Negative sizes
    // and alignments pass SetProperties; no storage is ever built for them.)
    const LONGLONG grown = static_cast<LONGLONG>(result.cbBuffer) - wanted.cbBuffer;
    if (wanted.cbAlign > 0 && wanted.cbBuffer >= 0) {
      FUZZ_CHECK(grown >= 0 && grown < wanted.cbAlign);
    }
    ALLOCATOR_PROPERTIES reported = {};
    FUZZ_CHECK(allocator->GetProperties(&reported) == S_OK);
    FUZZ_CHECK(std::memcmp(&reported, &result, sizeof result) == 0);
    pendingProperties = result;
    changed = true;
  }

  void Commit() {
    const ALLOCATOR_PROPERTIES& next = changed ? pendingProperties : granted;
    const LONGLONG stride = static_cast<LONGLONG>(next.cbBuffer) + next.cbPrefix;
    const bool sized = next.cBuffers > 0 && next.cbBuffer > 0 && next.cbAlign > 0;
    const bool huge =
        sized && (next.cBuffers > kMostBuffers || stride * next.cBuffers > kMostBytes);
    const bool overflowing = sized && stride * next.cBuffers > 0x7FFFFFFFLL;
    if (huge && !overflowing) return;  // a sound request, only too big for a fuzzer
    const HRESULT status = allocator->Commit();
    if (committed) {
      FUZZ_CHECK(status == S_OK);
      return;
    }
    if (!sized && (changed || !built)) {
      FUZZ_CHECK(status == VFW_E_SIZENOTSET);
      return;
    }
    if (overflowing || next.cbPrefix < 0 || stride <= 0) {
      // A block that cannot be described in 32 bits, or a negative prefix, must be refused.
      FUZZ_CHECK(FAILED(status));
      return;
    }
    if (FAILED(status)) return;
    committed = true;
    if (changed) {
      granted = next;
      changed = false;
    }
    built = true;
  }

  void GetBuffer() {
    IMediaSample* sample = nullptr;
    const HRESULT status = allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT);
    if (!committed) {
      FUZZ_CHECK(status == VFW_E_NOT_COMMITTED && sample == nullptr);
      return;
    }
    if (static_cast<LONG>(holding.size()) == granted.cBuffers) {
      FUZZ_CHECK(status == VFW_E_TIMEOUT && sample == nullptr);
      return;
    }
    FUZZ_CHECK(status == S_OK && sample != nullptr);
    FUZZ_CHECK(sample->GetSize() == granted.cbBuffer);
    BYTE* buffer = nullptr;
    FUZZ_CHECK(sample->GetPointer(&buffer) == S_OK && buffer != nullptr);
    Held held = {sample, buffer - granted.cbPrefix, buffer + granted.cbBuffer, ++lastTag};
    const LONG align = granted.cbAlign;
    if ((align & (align - 1)) == 0) {
      FUZZ_CHECK((reinterpret_cast<uintptr_t>(held.start) & static_cast<uintptr_t>(align - 1)) ==
                 0);
    }
    for (const Held& other : holding) {
      FUZZ_CHECK(held.end <= other.start || other.end <= held.start);
    }
    // The prefix and the buffer's ends are writable; the tags show any overlap later.
    held.start[0] = held.tag;
    held.end[-1] = held.tag;
    buffer[0] = held.tag;
    holding.push_back(held);
  }

  void Return(Held* held) {
    FUZZ_CHECK(held->start[0] == held->tag && held->end[-1] == held->tag);
    held->sample->Release();
  }

  FuzzInput* in;
  IMemAllocator* allocator = nullptr;
  std::vector<Held> holding;
  ALLOCATOR_PROPERTIES granted = {};            // what the current storage was built for
  ALLOCATOR_PROPERTIES pendingProperties = {};  // set, not yet built
  bool changed = false;
  bool committed = false;
  bool built = false;
  BYTE lastTag = 0;
};

}  // namespace

int FuzzOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  Session(&in).Run();
  FUZZ_CHECK(LiveObjectCount == 0);
  return 0;
}

}  // namespace streampull

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return streampull::FuzzOneInput(data, size);
}
