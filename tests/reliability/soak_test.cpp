// Bounded concurrency soaks (bounded by counts, never by time), sized to run for seconds
// in every build (a plain build takes a few seconds, TSan some ten times longer), so that
// rare interleavings get their chance in CI.
//
// OneFilterManyReaders: eight threads share one connected filter; each queues reads of
// random ranges and collects whatever comes back, reads synchronously, asks for the
// loaded name and now and then flushes, while a ninth thread loads one stream after
// another (cycling through a set of them). Every
// queued read must come back exactly once; a read reported as successful must carry the
// bytes of one of the streams, at its position, and only as short as that stream's end.
//
// FiltersMadeAndDroppedWithReadsInFlight: several threads make filters through the class
// factory, connect them, queue reads and drop everything with reads still in flight; at
// the end no object of the module is alive.
#include <gtest/gtest.h>
#include <objbase.h>
#include <strmif.h>
#include <uuids.h>

#include <atomic>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "foundation/com_ptr.h"
#include "foundation/counted_object.h"
#include "foundation/media_type_value.h"
#include "foundation/sample_time.h"
#include "module/module_entry.h"
#include "stream_pull_load.h"
#include "support/input_pin_double.h"
#include "support/preferred_allocator_double.h"
#include "support/scripted_stream.h"

namespace streampull {

namespace {
const LONG kSampleBytes = 2048;

// Byte p of stream k.
BYTE StreamByte(int k, LONGLONG p) {
  ULONGLONG x = static_cast<ULONGLONG>(p) * 0x9E3779B97F4A7C15ull +
                static_cast<ULONGLONG>(k) * 0xC2B2AE3D27D4EB4Full;
  x ^= x >> 29;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 32;
  return static_cast<BYTE>(x);
}

std::unique_ptr<ScriptedStream> MakeStream(int k, size_t size) {
  std::vector<BYTE> data(size);
  for (size_t p = 0; p < size; ++p) data[p] = StreamByte(k, static_cast<LONGLONG>(p));
  return std::unique_ptr<ScriptedStream>(new ScriptedStream(std::move(data)));
}

std::basic_string<WCHAR> NameOf(int k) {
  std::string text = "stream-" + std::to_string(k);
  return std::basic_string<WCHAR>(text.begin(), text.end());
}

// A new filter through the class factory, with its loading interface, its output pin
// and that pin connected to `parser`, and an allocator of the pin's own committed.
struct ConnectedFilter {
  explicit ConnectedFilter(InputPinDouble* parser) : parser(parser) {
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(S_OK, DllGetClassObject(CLSID_StreamPullFilter, IID_IClassFactory,
                                      reinterpret_cast<void**>(factory.Receive())));
    if (!factory) return;
    EXPECT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IStreamPullLoad,
                                            reinterpret_cast<void**>(load.Receive())));
    if (!load) return;
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(S_OK,
              load->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter.Receive())));
    EXPECT_EQ(S_OK, filter->FindPin(OLESTR("Output"), pin.Receive()));
  }
  // Loads the stream, connects and negotiates; TRUE when all of it worked.
  bool Connect(IStream* stream, const WCHAR* name, LONG samples) {
    if (!pin) return false;
    EXPECT_EQ(S_OK, load->LoadStream(name, stream, nullptr));
    EXPECT_EQ(S_OK, pin->Connect(parser, nullptr));
    reader = parser->Reader();
    if (reader == nullptr) return false;
    PreferredAllocatorDouble preferred(PreferredAllocatorDouble::Refuse);
    ALLOCATOR_PROPERTIES wanted = {samples, kSampleBytes, 0, 0};
    EXPECT_EQ(S_OK, reader->RequestAllocator(&preferred, &wanted, allocator.Receive()));
    EXPECT_EQ(1, preferred.RefCount());
    if (!allocator) return false;
    return allocator->Commit() == S_OK;
  }
  // Disconnects both ends and releases the filter (the parser's reader goes with it).
  void Drop() {
    if (pin) {
      pin->Disconnect();
      parser->Disconnect();
    }
    reader = nullptr;
    pin.Reset();
    load.Reset();
  }
  ~ConnectedFilter() {
    Drop();
    if (allocator) allocator->Decommit();
  }

  InputPinDouble* parser;
  ComPtr<IStreamPullLoad> load;
  ComPtr<IPin> pin;
  IAsyncReader* reader = nullptr;  // the parser's reference
  ComPtr<IMemAllocator> allocator;
};

// The streams a filter may be reading from, made before the threads start.
class StreamSet {
 public:
  StreamSet(int count, unsigned rngState) {
    std::mt19937 random(rngState);
    for (int k = 0; k < count; ++k) {
      sizes.push_back(static_cast<LONGLONG>(8000 + random() % 24000));
      streams.push_back(MakeStream(k, static_cast<size_t>(sizes.back())));
    }
  }
  // Empty when `count` bytes at `position` are the bytes of one of the streams, read
  // as a whole `wanted` range or cut short exactly at that stream's end.
  std::string Check(const BYTE* bytes, LONGLONG position, LONG count, LONG wanted) const {
    if (count < 0 || count > wanted)
      return "count " + std::to_string(count) + " of " + std::to_string(wanted);
    for (size_t k = 0; k < streams.size(); ++k) {
      const LONGLONG size = sizes[k];
      if (position + count > size) continue;
      if (count < wanted && position + count != size) continue;
      bool same = true;
      for (LONG i = 0; i < count && same; ++i)
        same = bytes[i] == StreamByte(static_cast<int>(k), position + i);
      if (same) return std::string();
    }
    return "bytes at " + std::to_string(position) + " (" + std::to_string(count) + " of " +
           std::to_string(wanted) + ") are no stream's";
  }
  LONGLONG MaxSize() const {
    LONGLONG most = 0;
    for (LONGLONG size : sizes) most = size > most ? size : most;
    return most;
  }

  std::vector<std::unique_ptr<ScriptedStream>> streams;
  std::vector<LONGLONG> sizes;
};

// Queued reads not yet collected, by user word, and what went wrong; shared by threads.
class Ledger {
 public:
  struct Pending {
    IMediaSample* sample;  // the reference taken by GetBuffer
    LONGLONG position;
  };
  void Add(DWORD_PTR user, Pending pending) {
    std::lock_guard<std::mutex> guard(mutex);
    pendings[user] = pending;
  }
  bool Take(DWORD_PTR user, IMediaSample* sample, Pending* pending) {
    std::lock_guard<std::mutex> guard(mutex);
    auto found = pendings.find(user);
    if (found == pendings.end() || found->second.sample != sample) return false;
    *pending = found->second;
    pendings.erase(found);
    return true;
  }
  size_t Outstanding() {
    std::lock_guard<std::mutex> guard(mutex);
    return pendings.size();
  }
  void Problem(const std::string& what) {
    std::lock_guard<std::mutex> guard(mutex);
    if (problems.size() < 20) problems.push_back(what);
  }
  // What the reads came back with, for the record.
  std::atomic<long> readsWithData{0};
  std::atomic<long> readsFlushed{0};
  std::atomic<long> readsFailed{0};

  std::vector<std::string> Problems() {
    std::lock_guard<std::mutex> guard(mutex);
    return problems;
  }

 private:
  std::mutex mutex;
  std::map<DWORD_PTR, Pending> pendings;
  std::vector<std::string> problems;
};

// The range a sample carries now (the pin shortens a range running past the end).
void RangeOf(IMediaSample* sample, LONGLONG* position, LONG* length) {
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  sample->GetTime(&start, &stop);
  *position = TimeToByte(start);
  *length = static_cast<LONG>((stop - start) / kUnitsPerByte);
}

// Empty when the bytes a read left in `sample` are those of the range its times now name
// (see StreamSet::Check).
std::string CheckSample(const StreamSet& streams, IMediaSample* sample) {
  LONGLONG position = 0;
  LONG length = 0;
  RangeOf(sample, &position, &length);
  BYTE* bytes = nullptr;
  sample->GetPointer(&bytes);
  return streams.Check(bytes, position, sample->GetActualDataLength(), length);
}

IMediaSample* TakeSample(IMemAllocator* allocator, LONGLONG position, LONG length) {
  IMediaSample* sample = nullptr;
  if (FAILED(allocator->GetBuffer(&sample, nullptr, nullptr, 0)) || sample == nullptr)
    return nullptr;
  REFERENCE_TIME start = ByteToTime(position);
  REFERENCE_TIME stop = ByteToTime(position + length);
  sample->SetTime(&start, &stop);
  return sample;
}

std::string Hex(HRESULT status) {
  char text[16];
  snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
  return text;
}

// One reader thread of OneFilterManyReaders.
void ReaderThread(int index, int operations, ConnectedFilter* filter, const StreamSet* streams,
                  Ledger* ledger, std::atomic<DWORD_PTR>* nextUser, std::atomic<long>* done) {
  std::mt19937 random(1000u + static_cast<unsigned>(index));
  IAsyncReader* reader = filter->reader;
  const LONGLONG reach = streams->MaxSize() + 2 * kSampleBytes;
  auto randomRange = [&](LONGLONG* position, LONG* length) {
    *position = static_cast<LONGLONG>(random() % static_cast<ULONG>(reach));
    *length = static_cast<LONG>(random() % (kSampleBytes + 1));
  };
  int toCollect = 0;

  // Collects one completed read (anybody's); FALSE if nothing could be collected now.
  auto collectOne = [&]() {
    IMediaSample* sample = nullptr;
    DWORD_PTR user = 0;
    const HRESULT status = reader->WaitForNext(INFINITE, &sample, &user);
    if (sample == nullptr) {
      if (status != VFW_E_WRONG_STATE)
        ledger->Problem("WaitForNext gave no sample: " + Hex(status));
      return false;  // a flush with nothing left: try again later
    }
    Ledger::Pending pending = {};
    if (!ledger->Take(user, sample, &pending)) {
      ledger->Problem("a read came back twice or with a wrong user word");
      return true;
    }
    if (SUCCEEDED(status)) {
      const std::string wrong = CheckSample(*streams, sample);
      if (!wrong.empty()) ledger->Problem("queued read: " + wrong);
      ++ledger->readsWithData;
    } else if (status == VFW_E_TIMEOUT) {
      ++ledger->readsFlushed;
    } else if (status == E_FAIL) {
      ++ledger->readsFailed;
    } else {
      ledger->Problem("queued read failed with " + Hex(status));
    }
    sample->Release();
    --toCollect;
    return true;
  };

  for (int op = 0; op < operations; ++op, ++*done) {
    const unsigned choice = random() % 100;
    if (choice < 55) {
      // Queue one to three reads, then collect as many completions.
      const int count = 1 + static_cast<int>(random() % 3);
      for (int i = 0; i < count; ++i) {
        LONGLONG position = 0;
        LONG length = 0;
        randomRange(&position, &length);
        IMediaSample* sample = TakeSample(filter->allocator.Get(), position, length);
        if (sample == nullptr) {
          ledger->Problem("GetBuffer failed");
          continue;
        }
        const DWORD_PTR user = ++*nextUser;
        ledger->Add(user, Ledger::Pending{sample, position});
        const HRESULT queued = reader->Request(sample, user);
        if (SUCCEEDED(queued)) {
          ++toCollect;
          continue;
        }
        Ledger::Pending unused = {};
        ledger->Take(user, sample, &unused);
        if (queued != VFW_E_WRONG_STATE) ledger->Problem("Request failed with " + Hex(queued));
        sample->Release();
      }
      while (toCollect > 0 && collectOne()) {
      }
    } else if (choice < 75) {
      LONGLONG position = 0;
      LONG length = 0;
      randomRange(&position, &length);
      IMediaSample* sample = TakeSample(filter->allocator.Get(), position, length);
      if (sample == nullptr) continue;
      const HRESULT status = reader->SyncReadAligned(sample);
      if (SUCCEEDED(status)) {
        const std::string wrong = CheckSample(*streams, sample);
        if (!wrong.empty()) ledger->Problem("SyncReadAligned: " + wrong);
      } else if (status != E_FAIL) {
        ledger->Problem("SyncReadAligned failed with " + Hex(status));
      }
      sample->Release();
    } else if (choice < 88) {
      LONGLONG position = 0;
      LONG length = 0;
      randomRange(&position, &length);
      std::vector<BYTE> buffer(static_cast<size_t>(length) + 1);
      const HRESULT status = reader->SyncRead(position, length, buffer.data());
      // A whole read must be one stream's bytes; a short one tells no count, so only a
      // whole one is checked.
      if (status == S_OK) {
        const std::string wrong = streams->Check(buffer.data(), position, length, length);
        if (!wrong.empty()) ledger->Problem("SyncRead: " + wrong);
      } else if (status != S_FALSE && status != E_FAIL) {
        ledger->Problem("SyncRead failed with " + Hex(status));
      }
    } else if (choice < 96) {
      WCHAR* name = nullptr;
      AM_MEDIA_TYPE type = {};
      const HRESULT status = filter->load->GetLoadedName(&name, &type);
      const std::basic_string<WCHAR> got =
          name != nullptr ? std::basic_string<WCHAR>(name) : std::basic_string<WCHAR>();
      if (FAILED(status) || got.compare(0, 7, OLESTR("stream-")) != 0 ||
          !IsEqualGUID(type.majortype, MEDIATYPE_Stream)) {
        ledger->Problem("GetLoadedName: " + Hex(status));
      }
      CoTaskMemFree(name);
      ReleaseMediaTypeContents(&type);
    } else {
      reader->BeginFlush();
      std::this_thread::yield();
      reader->EndFlush();
    }
  }
  // Whatever this thread queued is still owed to somebody: collect until the ledger
  // balances (other threads may collect this thread's reads and the other way round).
  while (toCollect > 0) {
    if (!collectOne()) std::this_thread::yield();
  }
}

TEST(Soak, OneFilterManyReaders) {
  const int kReaders = 8;
  const int kOperations = 60000;
  const int kStreams = 16;
  const int kLoads = 1000;
  StreamSet streams(kStreams, 7);
  std::vector<LONG> startCounts;
  for (auto& stream : streams.streams) startCounts.push_back(stream->RefCount());
  {
    InputPinDouble parser(InputPinDouble::Pull);
    {
      ConnectedFilter filter(&parser);
      ASSERT_TRUE(filter.Connect(streams.streams[0].get(), NameOf(0).c_str(), kReaders * 4 + 4));
      Ledger ledger;
      std::atomic<DWORD_PTR> nextUser{0};
      std::atomic<long> done{0};
      std::vector<std::thread> threads;
      for (int i = 0; i < kReaders; ++i) {
        threads.emplace_back(ReaderThread, i, kOperations, &filter, &streams, &ledger, &nextUser,
                             &done);
      }
      // The loader: another stream each time the readers have done another share of
      // their operations (spread by count, not by time).
      std::thread loader([&] {
        const long total = static_cast<long>(kReaders) * kOperations;
        for (int load = 1; load < kLoads; ++load) {
          const int k = load % kStreams;
          while (done.load() < load * total / kLoads) std::this_thread::yield();
          if (filter.load->LoadStream(NameOf(k).c_str(), streams.streams[k].get(), nullptr) !=
              S_OK) {
            ledger.Problem("LoadStream failed");
          }
          WCHAR* name = nullptr;
          filter.load->GetLoadedName(&name, nullptr);
          if (name == nullptr || NameOf(k) != std::basic_string<WCHAR>(name))
            ledger.Problem("loaded name");
          CoTaskMemFree(name);
        }
      });
      for (std::thread& thread : threads) thread.join();
      loader.join();
      EXPECT_EQ(0u, ledger.Outstanding()) << "queued reads never handed back";
      for (const std::string& problem : ledger.Problems()) ADD_FAILURE() << problem;
      EXPECT_GT(ledger.readsWithData.load(), 0);
      std::cout << "soak: " << nextUser.load() << " reads queued: " << ledger.readsWithData
                << " with data, " << ledger.readsFlushed << " flushed, " << ledger.readsFailed
                << " past the end\n";
    }
    EXPECT_EQ(1, parser.RefCount());
  }
  EXPECT_EQ(S_OK, DllCanUnloadNow());
  for (size_t k = 0; k < streams.streams.size(); ++k) {
    EXPECT_EQ(startCounts[k], streams.streams[k]->RefCount()) << "stream " << k;
  }
}

TEST(Soak, FiltersMadeAndDroppedWithReadsInFlight) {
  const int kThreads = 4;
  const int kFilters = 2000;
  Ledger ledger;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &ledger] {
      std::mt19937 random(500u + static_cast<unsigned>(t));
      StreamSet streams(1, 100u + static_cast<unsigned>(t));
      ScriptedStream* stream = streams.streams[0].get();
      for (int n = 0; n < kFilters; ++n) {
        InputPinDouble parser(InputPinDouble::Pull);
        std::vector<IMediaSample*> inFlight;
        {
          ConnectedFilter filter(&parser);
          if (!filter.Connect(stream, NameOf(0).c_str(), 6)) {
            ledger.Problem("filter not connected");
            continue;
          }
          const int queued = 1 + static_cast<int>(random() % 6);
          for (int i = 0; i < queued; ++i) {
            const LONGLONG position =
                static_cast<LONGLONG>(random() % static_cast<ULONG>(streams.sizes[0]));
            IMediaSample* sample = TakeSample(filter.allocator.Get(), position, kSampleBytes);
            if (sample == nullptr) break;
            inFlight.push_back(sample);
            if (FAILED(filter.reader->Request(sample, static_cast<DWORD_PTR>(i)))) {
              ledger.Problem("Request failed");
            }
          }
          // Collect some of them, check them, and leave the rest in flight.
          const int collect = static_cast<int>(random() % static_cast<ULONG>(queued + 1));
          for (int i = 0; i < collect; ++i) {
            IMediaSample* sample = nullptr;
            DWORD_PTR user = 0;
            const HRESULT status = filter.reader->WaitForNext(INFINITE, &sample, &user);
            if (sample == nullptr || user >= inFlight.size() || inFlight[user] != sample) {
              ledger.Problem("WaitForNext handed back " + Hex(status) + " without its sample");
              break;
            }
            if (SUCCEEDED(status)) {
              const std::string wrong = CheckSample(streams, sample);
              if (!wrong.empty()) ledger.Problem(wrong);
            } else if (status != E_FAIL) {
              ledger.Problem("read failed with " + Hex(status));
            }
          }
          // The filter goes first (its engine waits for the read in progress), while the
          // samples it writes into are still held.
          filter.Drop();
          for (IMediaSample* sample : inFlight) sample->Release();
        }
        if (parser.RefCount() != 1) ledger.Problem("the parser kept a reference");
        if (stream->RefCount() != 1) ledger.Problem("the stream's references are not back");
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& problem : ledger.Problems()) ADD_FAILURE() << problem;
  EXPECT_EQ(S_OK, DllCanUnloadNow());
  EXPECT_EQ(0, LiveObjectCount);
}

}  // namespace

}  // namespace streampull
