// Fuzzes the byte ranges asked of the output pin's IAsyncReader: arbitrary sequences of
// Request, WaitForNext, SyncReadAligned, SyncRead, Length, BeginFlush and EndFlush with
// arbitrary sample times, lengths, positions and stream sizes, over either the stream
// pull filter reading the tests' scripted IStream (alignment 1) or a reader filter over a
// byte source of any size with an alignment from 1 to 4096. Between steps the scripted
// stream grows, shrinks, is replaced by another through LoadStream, fails Stat or Seek,
// or becomes forward-only, while queued reads may be in flight.
//
// Samples are the tests' recording samples, each over a heap buffer of exactly its size, so the
// sanitizer sees any write outside a buffer. Every queued read must come back exactly
// once, in order; every success must carry exactly the source's bytes at its position,
// cut short only where the source ended at some moment the read could have been
// performed; a failure must have a reason (flushed, a start beyond such an end, a stream
// that changed size under the read, or a failing Stat or Seek while the read was
// pending).
#include <objbase.h>
#include <strmif.h>
#include <vfwmsgs.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "asyncreader/async_reader_filter.h"
#include "foundation/com_ptr.h"
#include "foundation/counted_object.h"
#include "foundation/sample_time.h"
#include "fuzz_input.h"
#include "pullfilter/stream_pull_filter.h"
#include "support/pattern_byte_source.h"
#include "support/recording_sample.h"
#include "support/scripted_stream.h"

namespace streampull {

namespace {

// Every source's byte at a position, the scripted streams' as well.
BYTE SourceByte(ULONGLONG position) { return ScriptedStream::PatternByte(position); }

// A sample over a buffer of exactly its size, with whether a read of it is queued.
class FuzzSample : public RecordingSample {
 public:
  using RecordingSample::RecordingSample;
  bool queued = false;
};

// What a read may have met while it could be performed: the sizes the source had, and
// whether Stat or Seek failed (or the stream was forward-only) at some moment.
struct Window {
  std::vector<LONGLONG> sizes;
  bool statFailed;
  bool seekFailed;

  bool HadSize(LONGLONG size) const {
    for (LONGLONG s : sizes) {
      if (s == size) return true;
    }
    return false;
  }
  LONGLONG Largest() const {
    LONGLONG most = sizes.front();
    for (LONGLONG s : sizes) most = s > most ? s : most;
    return most;
  }
  LONGLONG Smallest() const {
    LONGLONG least = sizes.front();
    for (LONGLONG s : sizes) least = s < least ? s : least;
    return least;
  }
};

// One read queued and not yet collected.
struct Queued {
  FuzzSample* sample;
  DWORD_PTR user;
  bool flushed;  // a BeginFlush came after it was queued
  Window window;
};

// The stream pull filter's stream and what the fuzzer does to it between steps. Every
// stream it makes stays alive (and is checked for its references) until the end.
class StreamControl {
 public:
  StreamControl(IStreamPullLoad* load, LONGLONG size) : load(load) { Load(size); }
  ~StreamControl() {
    for (const auto& stream : streams) FUZZ_CHECK(stream->RefCount() == 1);
  }

  // One change, chosen by the input.
  void Change(FuzzInput* in) {
    ScriptedStream* stream = streams.back().get();
    ULARGE_INTEGER newSize;
    newSize.QuadPart = in->Below(70000);
    switch (in->Below(5)) {
      case 0:
        stream->SetSize(newSize);  // grows or shrinks, reads may be in flight
        size = static_cast<LONGLONG>(newSize.QuadPart);
        break;
      case 1:
        Load(static_cast<LONGLONG>(newSize.QuadPart));
        break;
      case 2:
        statFails = !statFails;
        stream->SetStatResult(statFails ? STG_E_ACCESSDENIED : S_OK);
        break;
      case 3:
        seekFails = !seekFails;
        stream->SetSeekResult(seekFails ? STG_E_INVALIDFUNCTION : S_OK);
        break;
      default:
        forwardOnly = !forwardOnly;
        stream->SetForwardOnly(forwardOnly);
        break;
    }
  }
  LONGLONG Size() const { return size; }
  bool StatFails() const { return statFails; }
  bool SeekFails() const { return seekFails || forwardOnly; }

 private:
  void Load(LONGLONG bytes) {
    streams.emplace_back(new ScriptedStream(static_cast<size_t>(bytes)));
    FUZZ_CHECK(load->LoadStream(OLESTR("fuzz"), streams.back().get(), nullptr) == S_OK);
    size = bytes;
    statFails = seekFails = forwardOnly = false;
  }

  IStreamPullLoad* load;
  std::vector<std::unique_ptr<ScriptedStream>> streams;
  LONGLONG size = 0;
  bool statFails = false;
  bool seekFails = false;
  bool forwardOnly = false;
};

class Session {
 public:
  // `control` is null for a source that never changes.
  Session(FuzzInput* in, IAsyncReader* reader, LONGLONG size, LONG alignment,
          StreamControl* control)
      : in(in), reader(reader), control(control), size(size), alignment(alignment) {
    const int count = 1 + static_cast<int>(in->Below(4));
    for (int i = 0; i < count; ++i) {
      LONG bytes = 1 + static_cast<LONG>(in->Below(16384));
      if (in->Take<uint8_t>() & 1) bytes = (bytes + alignment - 1) / alignment * alignment;
      samples.emplace_back(new FuzzSample(bytes, alignment));
    }
  }
  ~Session() {
    for (FuzzSample* sample : samples) delete sample;
  }

  void Run() {
    for (int step = 0; step < 48 && !in->Empty(); ++step) {
      switch (in->Below(control ? 9 : 8)) {
        case 0:
        case 1:
          Request();
          break;
        case 2:
          Collect();
          break;
        case 3:
          SyncReadAligned();
          break;
        case 4:
          SyncRead();
          break;
        case 5:
          FUZZ_CHECK(reader->BeginFlush() == S_OK);
          flushing = true;
          for (Queued& queued : pending) queued.flushed = true;
          break;
        case 6:
          FUZZ_CHECK(reader->EndFlush() == S_OK);
          flushing = false;
          break;
        case 7: {
          LONGLONG total = -1;
          LONGLONG available = -1;
          const HRESULT status = reader->Length(&total, &available);
          if (statFails) {
            FUZZ_CHECK(status == STG_E_ACCESSDENIED && total == -1);
          } else {
            FUZZ_CHECK(status == S_OK && total == size && available == size);
          }
          break;
        }
        default:
          ChangeStream();
          break;
      }
    }
    // The host's way out: a flush hands back everything still queued, then nothing.
    FUZZ_CHECK(reader->BeginFlush() == S_OK);
    for (Queued& queued : pending) queued.flushed = true;
    while (!pending.empty()) Collect();
    IMediaSample* none = nullptr;
    DWORD_PTR user = 0;
    FUZZ_CHECK(reader->WaitForNext(0, &none, &user) == VFW_E_WRONG_STATE && none == nullptr);
    FUZZ_CHECK(reader->EndFlush() == S_OK);
  }

 private:
  // A position worth trying: anywhere, near the start, or around the end.
  LONGLONG Position() {
    switch (in->Below(4)) {
      case 0:
        return in->Take<LONGLONG>();
      case 1:
        return static_cast<LONGLONG>(in->Below(1u << 20));
      case 2:
        return size - static_cast<LONGLONG>(in->Below(static_cast<uint32_t>(3 * alignment) + 1));
      default:
        return (size - static_cast<LONGLONG>(in->Below(1u << 16))) / alignment * alignment;
    }
  }
  // Sample times for a range: raw values, or byte positions times 10000000.
  void Times(REFERENCE_TIME* start, REFERENCE_TIME* stop, LONG sampleSize) {
    if (in->Below(5) == 0) {
      *start = in->Take<REFERENCE_TIME>();
      *stop = in->Take<REFERENCE_TIME>();
      return;
    }
    LONGLONG position = Position();
    LONGLONG length = static_cast<LONGLONG>(
        in->Below(static_cast<uint32_t>(sampleSize) + 2u * static_cast<uint32_t>(alignment)));
    if (in->Take<uint8_t>() & 1) length = length / alignment * alignment;
    const LONGLONG limit = 0x7FFFFFFFFFFFFFFFLL / kUnitsPerByte;
    if (position < -limit || position > limit - length) position = 0;
    *start = ByteToTime(position);
    *stop = ByteToTime(position + length);
  }

  // The window of a read made now, on this thread.
  Window Now() const { return Window{{size}, statFails, seekFails}; }

  void ChangeStream() {
    control->Change(in);
    size = control->Size();
    statFails = control->StatFails();
    seekFails = control->SeekFails();
    for (Queued& queued : pending) {
      queued.window.sizes.push_back(size);
      queued.window.statFailed = queued.window.statFailed || statFails;
      queued.window.seekFailed = queued.window.seekFailed || seekFails;
    }
  }

  FuzzSample* FreeSample() {
    FuzzSample* sample = samples[in->Below(static_cast<uint32_t>(samples.size()))];
    return sample->queued ? nullptr : sample;
  }

  // Checks a sample that a read reported as successful.
  void CheckSuccess(FuzzSample* sample, const Window& window) {
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    FUZZ_CHECK(sample->GetTime(&start, &stop) == S_OK);
    const LONGLONG position = TimeToByte(start);
    // Times that are not whole bytes leave the range one byte either way: the pin reads
    // (stop - start) / 10000000 bytes, and a range it cuts at the end gets the end's time
    // as its stop, whole, while the start keeps its fraction.
    const LONGLONG span = (stop - start) / kUnitsPerByte;
    const LONGLONG ends = TimeToByte(stop) - position;
    const LONGLONG wanted = span > ends ? span : ends;
    const LONG actual = sample->actual;
    FUZZ_CHECK(actual >= 0 && actual <= sample->size && actual <= wanted);
    FUZZ_CHECK(position >= 0 && position + actual <= window.Largest());
    // Short only where the source ended.
    FUZZ_CHECK(actual == span || actual == ends || window.HadSize(position + actual));
    for (LONG i = 0; i < actual; ++i) {
      FUZZ_CHECK(sample->buffer[i] == SourceByte(static_cast<ULONGLONG>(position + i)));
    }
  }
  // Checks a failed read: flushed; started beyond an end the source had, or cut short by a
  // source whose size changed under it; or the failing Stat or Seek it may have met.
  void CheckFailure(FuzzSample* sample, HRESULT status, bool flushed, const Window& window) {
    if (flushed && status == VFW_E_TIMEOUT) return;
    if (window.statFailed && status == STG_E_ACCESSDENIED) return;
    if (window.seekFailed && status == STG_E_INVALIDFUNCTION) return;
    FUZZ_CHECK(status == E_FAIL);
    if (window.sizes.size() > 1) return;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    sample->GetTime(&start, &stop);
    FUZZ_CHECK(TimeToByte(start) > window.Smallest());
  }

  bool Aligned(LONGLONG value) const { return (value & (alignment - 1)) == 0; }

  // A free sample with fuzzed times (also stored in `start` and `stop`), its buffer filled
  // with a marker so that bytes the read did not write can be told apart, and no actual
  // length yet.
  FuzzSample* PreparedSample(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
    FuzzSample* sample = FreeSample();
    if (sample == nullptr) return nullptr;
    Times(start, stop, sample->size);
    sample->SetTime(start, stop);
    std::memset(sample->buffer, 0xEE, static_cast<size_t>(sample->size));
    sample->actual = -1;
    return sample;
  }

  void Request() {
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    FuzzSample* sample = PreparedSample(&start, &stop);
    if (sample == nullptr) return;
    const DWORD_PTR user = ++lastUser;
    const HRESULT status = reader->Request(sample, user);
    if (SUCCEEDED(status)) {
      FUZZ_CHECK(!flushing);
      sample->queued = true;
      pending.push_back(Queued{sample, user, false, Now()});
      return;
    }
    if (statFails && status == STG_E_ACCESSDENIED) return;  // the size is unknown
    // A sound, aligned range that fits the buffer and starts within the source must be
    // accepted outside a flush.
    LONGLONG span = 0;
    if (__builtin_sub_overflow(stop, start, &span)) return;
    const LONGLONG position = TimeToByte(start);
    const LONGLONG length = TimeToByte(span);
    if (!flushing && start % kUnitsPerByte == 0 && stop % kUnitsPerByte == 0 && position >= 0 &&
        length >= 0 && position <= size && position + length <= size && length <= sample->size &&
        Aligned(position) && Aligned(length)) {
      FUZZ_CHECK(SUCCEEDED(status));
    }
  }

  void Collect() {
    IMediaSample* sample = nullptr;
    DWORD_PTR user = 0;
    if (pending.empty()) {
      const HRESULT status = reader->WaitForNext(0, &sample, &user);
      FUZZ_CHECK(sample == nullptr);
      FUZZ_CHECK(status == (flushing ? VFW_E_WRONG_STATE : VFW_E_TIMEOUT));
      return;
    }
    const HRESULT status = reader->WaitForNext(INFINITE, &sample, &user);
    // Reads come back in the order they were queued, except that a flush hands back the
    // ones still waiting before the one being performed finishes.
    auto found = pending.begin();
    while (found != pending.end() && !(found->sample == sample && found->user == user)) ++found;
    FUZZ_CHECK(found != pending.end());
    FUZZ_CHECK(found == pending.begin() || found->flushed);
    const Queued expected = *found;
    pending.erase(found);
    expected.sample->queued = false;
    if (SUCCEEDED(status)) {
      FUZZ_CHECK(status == S_OK);
      CheckSuccess(expected.sample, expected.window);
    } else {
      CheckFailure(expected.sample, status, expected.flushed, expected.window);
    }
  }

  void SyncReadAligned() {
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    FuzzSample* sample = PreparedSample(&start, &stop);
    if (sample == nullptr) return;
    const HRESULT status = reader->SyncReadAligned(sample);
    if (SUCCEEDED(status)) {
      CheckSuccess(sample, Now());
    } else if (status == E_FAIL || status == STG_E_ACCESSDENIED ||
               status == STG_E_INVALIDFUNCTION) {
      CheckFailure(sample, status, false, Now());
    }
    if (FAILED(status)) {
      // Refused before reading (no length set), or failed: no data claimed.
      FUZZ_CHECK(sample->actual == -1 || sample->actual == 0);
    }
  }

  void SyncRead() {
    const LONGLONG position = Position();
    LONG length = static_cast<LONG>(in->Below(20000));
    if (in->Below(8) == 0) length = -length;
    std::vector<BYTE> buffer(length > 0 ? static_cast<size_t>(length) : 1, 0xEE);
    const HRESULT status = reader->SyncRead(position, length, buffer.data());
    if (statFails && position >= 0 && length >= 0) FUZZ_CHECK(status == STG_E_ACCESSDENIED);
    if (status == S_OK) {
      FUZZ_CHECK(length >= 0 && position >= 0 && position + length <= size);
      for (LONG i = 0; i < length; ++i) {
        FUZZ_CHECK(buffer[static_cast<size_t>(i)] ==
                   SourceByte(static_cast<ULONGLONG>(position + i)));
      }
    } else if (status == S_FALSE && position >= 0 && position <= size) {
      // Short: the bytes up to the end are the source's.
      for (LONGLONG i = 0; i < size - position && i < length; ++i) {
        FUZZ_CHECK(buffer[static_cast<size_t>(i)] ==
                   SourceByte(static_cast<ULONGLONG>(position + i)));
      }
    }
  }

  FuzzInput* in;
  IAsyncReader* reader;
  StreamControl* control;
  LONGLONG size;  // as it is now
  bool statFails = false;
  bool seekFails = false;
  const LONG alignment;
  std::vector<FuzzSample*> samples;
  std::deque<Queued> pending;
  DWORD_PTR lastUser = 0;
  bool flushing = false;
};

ComPtr<IAsyncReader> ReaderOf(IUnknown* filterUnknown) {
  ComPtr<IBaseFilter> filter;
  filterUnknown->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter.Receive()));
  ComPtr<IPin> pin;
  FUZZ_CHECK(filter && filter->FindPin(OLESTR("Output"), pin.Receive()) == S_OK);
  ComPtr<IAsyncReader> reader;
  FUZZ_CHECK(pin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(reader.Receive())) ==
             S_OK);
  return reader;
}

// {6A0B55E1-93C4-4F7D-8E21-0C4B7A9D3E52}: the reader filter of this fuzzer.
constexpr GUID CLSID_FuzzReaderFilter = {
    0x6a0b55e1, 0x93c4, 0x4f7d, {0x8e, 0x21, 0x0c, 0x4b, 0x7a, 0x9d, 0x3e, 0x52}};

}  // namespace

int FuzzOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  if (in.Take<uint8_t>() & 1) {
    // The product: the stream pull filter over scripted streams.
    const LONGLONG bytes = in.Below(70000);
    HRESULT status = S_OK;
    StreamPullFilter* object =
        static_cast<StreamPullFilter*>(CreateStreamPullFilter(nullptr, &status));
    FUZZ_CHECK(object != nullptr);
    ComPtr<IUnknown> filter(object->InnerAsUnknown());
    ComPtr<IStreamPullLoad> load;
    filter->QueryInterface(IID_IStreamPullLoad, reinterpret_cast<void**>(load.Receive()));
    StreamControl control(load.Get(), bytes);  // outlives the filter
    {
      ComPtr<IAsyncReader> reader = ReaderOf(filter.Get());
      Session(&in, reader.Get(), bytes, 1, &control).Run();
    }
    load.Reset();
    filter.Reset();
  } else {
    // Any size, any power-of-two alignment up to 4096.
    const LONG alignment = 1 << in.Below(13);
    LONGLONG bytes = in.Take<LONGLONG>() & 0x7FFFFFFFFFFFFFFFLL;
    if (in.Take<uint8_t>() & 1) bytes %= 100000;
    PatternByteSource source(bytes, alignment);
    {
      HRESULT status = S_OK;
      AsyncReaderFilter* object =
          new AsyncReaderFilter(nullptr, &source, &CLSID_FuzzReaderFilter, &status);
      ComPtr<IUnknown> filter(object->InnerAsUnknown());
      ComPtr<IAsyncReader> reader = ReaderOf(filter.Get());
      Session(&in, reader.Get(), bytes, alignment, nullptr).Run();
    }
  }
  FUZZ_CHECK(LiveObjectCount == 0);
  return 0;
}

}  // namespace streampull

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return streampull::FuzzOneInput(data, size);
}
