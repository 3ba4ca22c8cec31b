// HostScenario: one whole life of the module as a host lives it, step by step, with every
// result checked: the filter made through the class factory, a stream loaded, the output
// pin connected to a pull-mode parser, the pin's own allocator negotiated and committed,
// queued reads collected, synchronous reads, a flush with reads in flight, disconnection,
// the release of everything, then registration and unregistration of the server.
//
// The scenario stops at the first step that reports a failure and then does what a host
// does on its way out: flushes and collects every read still queued, decommits, disconnects
// both pins and releases every reference. A step that reports success must deliver exactly
// what it promised (the stream's bytes, the loaded name, the registry keys); anything else
// is recorded in `wrongResults`.
//
// Ownership: the test owns the scenario and the stream; the scenario holds references only
// while Run() executes. Runs on the calling thread (the filter's worker does the queued
// reads).
#pragma once

#include <objbase.h>
#include <strmif.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/com_ptr.h"
#include "foundation/media_type_value.h"
#include "foundation/sample_time.h"
#include "foundation/wide_string.h"
#include "module/module_entry.h"
#include "stream_pull_load.h"
#include "support/input_pin_double.h"
#include "support/preferred_allocator_double.h"
#include "support/scripted_stream.h"

namespace streampull {

class HostScenario {
 public:
  static constexpr LONG kStreamBytes = 40000;  // not a multiple of kSampleBytes: the last
                                               // queued read is clipped at the end
  static constexpr LONG kSampleBytes = 4096;
  static constexpr LONG kSampleCount = 3;

  // Registry keys that registration writes and unregistration removes.
  static constexpr const char* kServerKey =
      "CLSID\\{7D1904BF-597C-4D3C-87D9-FABAF0986A57}\\InprocServer32";
  static constexpr const char* kMapperEntry =
      "CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\{7D1904BF-597C-4D3C-87D9-"
      "FABAF0986A57}";

  explicit HostScenario(ScriptedStream* stream) : stream(stream) {}

  // Runs the scenario once. Afterwards Result() tells whether every step succeeded, which
  // step first reported a failure (and its status), and what came back wrong.
  void Run() {
    if (RunFilter()) RunRegistration();
    completed = failedStep.empty();
  }

  struct Outcome {
    bool completed;
    std::string failedStep;
    HRESULT failure;
    std::vector<std::string> wrongResults;
  };
  Outcome Result() const { return Outcome{completed, failedStep, failure, wrongResults}; }

  // The test doubles that stand for the host's parser pin and its preferred allocator;
  // each must be back at its own single reference after Run().
  InputPinDouble parser{InputPinDouble::Pull};
  PreferredAllocatorDouble preferred{PreferredAllocatorDouble::Refuse};

 private:
  bool Step(const char* step, HRESULT status) {
    if (SUCCEEDED(status)) return true;
    if (failedStep.empty()) {
      failedStep = step;
      failure = status;
    }
    return false;
  }
  void Wrong(const std::string& what) { wrongResults.push_back(what); }

  // Checks `count` bytes in `buffer` against the stream's bytes at `position`.
  bool BytesMatch(const BYTE* buffer, LONGLONG position, LONG count) const {
    for (LONG i = 0; i < count; ++i) {
      if (buffer[i] != ScriptedStream::PatternByte(static_cast<ULONGLONG>(position + i))) {
        return false;
      }
    }
    return true;
  }

  // A sample carrying the byte range [position, position + length), or null.
  ComPtr<IMediaSample> TakeSample(IMemAllocator* allocator, LONGLONG position, LONG length) {
    ComPtr<IMediaSample> sample;
    if (!Step("GetBuffer", allocator->GetBuffer(sample.Receive(), nullptr, nullptr, 0))) {
      return ComPtr<IMediaSample>();
    }
    if (!sample) {
      Wrong("GetBuffer succeeded without a sample");
      return sample;
    }
    REFERENCE_TIME start = ByteToTime(position);
    REFERENCE_TIME stop = ByteToTime(position + length);
    sample->SetTime(&start, &stop);
    BYTE* buffer = nullptr;
    sample->GetPointer(&buffer);
    std::memset(buffer, 0xEE, static_cast<size_t>(sample->GetSize()));
    return sample;
  }

  // Checks a sample that a read reported as successful for [position, position + length).
  void CheckSample(const char* step, IMediaSample* sample, LONGLONG position, LONG length) {
    const LONGLONG end = position + length < kStreamBytes ? position + length : kStreamBytes;
    const LONG expected = static_cast<LONG>(end - position);
    BYTE* buffer = nullptr;
    sample->GetPointer(&buffer);
    if (sample->GetActualDataLength() != expected) {
      Wrong(std::string(step) + ": actual length " + std::to_string(sample->GetActualDataLength()) +
            " instead of " + std::to_string(expected));
    } else if (!BytesMatch(buffer, position, expected)) {
      Wrong(std::string(step) + ": bytes differ from the stream's at " + std::to_string(position));
    }
  }

  // One queued read in flight: its sample, its range and the user word it went out with.
  struct Queued {
    ComPtr<IMediaSample> sample;
    LONGLONG position;
    LONG length;
  };

  // Collects every queued read. Each must come back exactly once with its own user word,
  // in queue order; `flushed` allows the flush status in place of the data, and also a
  // read that was being performed when the flush began coming back after the reads the
  // flush handed back unperformed (they reach the finished list first).
  bool Collect(IAsyncReader* reader, std::vector<Queued>* queued, bool flushed, bool* ok) {
    std::vector<bool> collected(queued->size(), false);
    for (size_t i = 0; i < queued->size(); ++i) {
      IMediaSample* sample = nullptr;
      DWORD_PTR user = ~DWORD_PTR(0);
      const HRESULT status = reader->WaitForNext(INFINITE, &sample, &user);
      if (sample == nullptr) {
        Wrong("WaitForNext: a queued read never came back (status " + std::to_string(status) + ")");
        queued->erase(queued->begin(), queued->begin() + static_cast<long>(i));
        return false;
      }
      const size_t slot = flushed && user < queued->size() ? static_cast<size_t>(user) : i;
      Queued& expected = (*queued)[slot];
      if (sample != expected.sample.Get() || user != slot || collected[slot]) {
        Wrong("WaitForNext: reads came back out of order or with a wrong user word");
        continue;
      }
      collected[slot] = true;
      if (SUCCEEDED(status)) {
        CheckSample("WaitForNext", sample, expected.position, expected.length);
      } else if (!(flushed && status == VFW_E_TIMEOUT)) {
        *ok = Step("WaitForNext", status) && *ok;
      }
    }
    queued->clear();
    return true;
  }

  // Queues one read per free sample for consecutive ranges from `position`, then collects
  // them; with `flush`, BeginFlush comes between the two (and a Request during the flush
  // must be refused). The host's way out on a failure is the same flush and collection.
  bool QueuedReads(IAsyncReader* reader, IMemAllocator* allocator, LONGLONG* position, bool flush) {
    std::vector<Queued> queued;
    bool ok = true;
    // A flush keeps one sample back for the Request that it must refuse.
    const size_t limit = static_cast<size_t>(flush ? kSampleCount - 1 : kSampleCount);
    while (ok && queued.size() < limit && *position < kStreamBytes) {
      ComPtr<IMediaSample> sample = TakeSample(allocator, *position, kSampleBytes);
      if (!sample) {
        ok = false;
        break;
      }
      if (!Step("Request", reader->Request(sample.Get(), queued.size()))) {
        ok = false;
        break;
      }
      queued.push_back(Queued{sample, *position, kSampleBytes});
      *position += kSampleBytes;
    }
    bool flushing = flush || !ok;
    if (flushing) {
      if (!Step("BeginFlush", reader->BeginFlush())) ok = false;
      if (flush && ok) {
        ComPtr<IMediaSample> extra = TakeSample(allocator, 0, kSampleBytes);
        if (extra) {
          // Refused for the flush, or for a failure of its own (which is then reported).
          const HRESULT refused = reader->Request(extra.Get(), 99);
          if (SUCCEEDED(refused)) {
            Wrong("Request during a flush was accepted");
          } else if (refused != VFW_E_WRONG_STATE) {
            Step("Request during a flush", refused);
            ok = false;
          }
        } else {
          ok = false;
        }
      }
    }
    if (!Collect(reader, &queued, flushing, &ok)) ok = false;
    if (flushing && !Step("EndFlush", reader->EndFlush())) ok = false;
    return ok && wrongResults.empty();
  }

  bool RunReads(IAsyncReader* reader, IMemAllocator* allocator) {
    LONGLONG position = 0;
    while (position < kStreamBytes) {
      if (!QueuedReads(reader, allocator, &position, false)) return false;
    }

    // Synchronous reads: one aligned into a sample, one into a plain buffer.
    {
      const LONGLONG at = 1000;
      ComPtr<IMediaSample> sample = TakeSample(allocator, at, kSampleBytes);
      if (!sample) return false;
      if (!Step("SyncReadAligned", reader->SyncReadAligned(sample.Get()))) return false;
      CheckSample("SyncReadAligned", sample.Get(), at, kSampleBytes);
    }
    {
      std::vector<BYTE> buffer(777, 0xEE);
      if (!Step("SyncRead", reader->SyncRead(12345, 777, buffer.data()))) return false;
      if (!BytesMatch(buffer.data(), 12345, 777)) Wrong("SyncRead: bytes differ");
    }

    // A flush with reads in flight, then a read after it.
    position = 0;
    if (!QueuedReads(reader, allocator, &position, true)) return false;
    position = kStreamBytes - 100;
    return QueuedReads(reader, allocator, &position, false);
  }

  bool RunFilter() {
    ComPtr<IClassFactory> factory;
    if (!Step("DllGetClassObject",
              DllGetClassObject(CLSID_StreamPullFilter, IID_IClassFactory,
                                reinterpret_cast<void**>(factory.Receive())))) {
      return false;
    }
    ComPtr<IBaseFilter> filter;
    if (!Step("CreateInstance",
              factory->CreateInstance(nullptr, IID_IBaseFilter,
                                      reinterpret_cast<void**>(filter.Receive())))) {
      return false;
    }
    factory.Reset();

    ComPtr<IStreamPullLoad> load;
    if (!Step("QueryInterface(IStreamPullLoad)",
              filter->QueryInterface(IID_IStreamPullLoad,
                                     reinterpret_cast<void**>(load.Receive())))) {
      return false;
    }
    if (!Step("LoadStream", load->LoadStream(OLESTR("reliability.bin"), stream, nullptr))) {
      return false;
    }
    {
      WCHAR* name = nullptr;
      AM_MEDIA_TYPE type = {};
      const bool loaded = Step("GetLoadedName", load->GetLoadedName(&name, &type));
      if (loaded) {
        const WCHAR expected[] = OLESTR("reliability.bin");
        if (name == nullptr || WideCompare(name, expected) != 0) {
          Wrong("GetLoadedName succeeded without the loaded name");
        }
        if (!IsEqualGUID(type.majortype, MEDIATYPE_Stream)) {
          Wrong("GetLoadedName succeeded without the loaded media type");
        }
      }
      CoTaskMemFree(name);
      ReleaseMediaTypeContents(&type);
      if (!loaded) return false;
    }

    ComPtr<IPin> pin;
    {
      ComPtr<IEnumPins> pins;
      if (!Step("EnumPins", filter->EnumPins(pins.Receive()))) return false;
      ULONG fetched = 0;
      if (!Step("IEnumPins::Next", pins->Next(1, pin.Receive(), &fetched))) return false;
      if (fetched != 1 || !pin) {
        Wrong("IEnumPins::Next succeeded without the output pin");
        return false;
      }
      WCHAR* id = nullptr;
      if (Step("QueryId", pin->QueryId(&id))) {
        const WCHAR expected[] = OLESTR("Output");
        if (id == nullptr || WideCompare(id, expected) != 0) {
          Wrong("QueryId succeeded without the pin's name");
        }
      }
      CoTaskMemFree(id);
      if (!failedStep.empty()) return false;
    }

    const bool connected = Step("Connect", pin->Connect(&parser, nullptr));
    bool ok = connected;
    if (connected && parser.Reader() == nullptr) {
      Wrong("Connect succeeded without the parser holding IAsyncReader");
      ok = false;
    }
    if (ok) {
      ComPtr<IMemAllocator> allocator;
      ALLOCATOR_PROPERTIES wanted = {kSampleCount, kSampleBytes, 0, 0};
      ok = Step("RequestAllocator",
                parser.Reader()->RequestAllocator(&preferred, &wanted, allocator.Receive()));
      if (ok && (!allocator || allocator.Get() == &preferred)) {
        Wrong("RequestAllocator succeeded without an allocator of the pin's own");
        ok = false;
      }
      if (ok) ok = Step("Commit", allocator->Commit());
      if (ok) ok = RunReads(parser.Reader(), allocator.Get());
      if (allocator) allocator->Decommit();
    }
    if (connected) {
      // The graph disconnects both ends.
      if (!Step("Disconnect", pin->Disconnect())) ok = false;
      parser.Disconnect();
    }
    return ok && wrongResults.empty();
  }

  static bool KeyExists(const char* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }

  void RunRegistration() {
    if (!Step("DllRegisterServer", DllRegisterServer())) return;
    if (!KeyExists(kServerKey) || !KeyExists(kMapperEntry)) {
      Wrong("DllRegisterServer succeeded without writing the server key and the mapper entry");
    }
    if (!Step("DllUnregisterServer", DllUnregisterServer())) return;
    if (KeyExists(kServerKey) || KeyExists(kMapperEntry)) {
      Wrong("DllUnregisterServer succeeded and left keys behind");
    }
  }

  ScriptedStream* stream;
  bool completed = false;
  std::string failedStep;
  HRESULT failure = S_OK;
  std::vector<std::string> wrongResults;
};

}  // namespace streampull
