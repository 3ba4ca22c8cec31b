// FilterConnection: one StreamPullFilter reached as an application reaches it, loaded
// with a stream and connected to the tool's pull pin, with a committed allocator.
//
// Steps: the filter comes from CoCreateInstance(CLSID_StreamPullFilter) after
// registration, or from DllGetClassObject of a module loaded from a path; the stream
// is handed over with IStreamPullLoad::LoadStream; the "Output" pin is connected to a
// PullPin (IPin::Connect on the output pin), whose ReceiveConnection takes the
// IAsyncReader; IAsyncReader::RequestAllocator negotiates the allocator for the
// requested sample size and count, which is then committed.
//
// Owns: COM on the calling thread (a ComApartment), the module (when loaded from a path),
// the filter, its output pin, the pull pin (which holds the reader while connected) and
// the allocator. When it goes, the allocator is decommitted and released and both pins
// are disconnected; the rest is released in the reverse order.
// Reads queued on the reader must all be collected before destruction (a ByteReader from
// OpenReader does that when it goes, so it goes first). Used from one thread.
#pragma once

#include <strmif.h>
#include <windows.h>

#include <memory>
#include <string>

#include "byte_reader.h"
#include "foundation/com_ptr.h"
#include "host_support.h"
#include "module_library.h"
#include "pull_pin.h"
#include "registry_location.h"

namespace streampull_tool {

using streampull::ComPtr;

// How a ByteReader reads through the connection: IAsyncReader::SyncRead on the caller's
// thread, or queued Request / WaitForNext.
enum class ReadMode { kSynchronous, kQueued };

struct ConnectionOptions {
  std::string modulePath;     // empty: CoCreateInstance of the registered class
  RegistryLocation registry;  // where the class is registered (for messages)
  LONG sampleSize = 1 << 20;
  LONG sampleCount = 4;
};

class FilterConnection {
 public:
  // Throws ToolFailure: kExitNotRegistered, kExitModuleNotLoaded, kExitModuleFailure or
  // kExitRegistryUnusable.
  FilterConnection(const ConnectionOptions& options, IStream* stream, const std::string& name);
  ~FilterConnection();
  FilterConnection(const FilterConnection&) = delete;
  FilterConnection& operator=(const FilterConnection&) = delete;

  IAsyncReader* Reader() const { return reader; }
  IMemAllocator* Allocator() const { return allocator.Get(); }
  // What the allocator granted (buffer count and size, alignment).
  const ALLOCATOR_PROPERTIES& Granted() const { return granted; }
  // The stream's length reported by IAsyncReader::Length.
  LONGLONG Length() const { return length; }
  // "CoCreateInstance" or "DllGetClassObject of <path>".
  const std::string& Route() const { return route; }

  // A reader of the whole stream in blocks of one sample (the granted buffer size, cut to
  // whole alignment units); queued, it keeps every sample of the allocator in flight.
  std::unique_ptr<ByteReader> OpenReader(ReadMode mode) const;

 private:
  void CreateFilter(const ConnectionOptions& options);
  // Why CoCreateInstance of the registered class answered `status`, in the loader's
  // words where the registered module does not load; always throws.
  [[noreturn]] void ExplainRegisteredFailure(const ConnectionOptions& options, HRESULT status);
  void Connect(IStream* stream, const std::string& name);
  void NegotiateAllocator(const ConnectionOptions& options);

  ComApartment apartment;
  std::unique_ptr<ModuleLibrary> library;
  ComPtr<IBaseFilter> filter;
  ComPtr<IPin> output;
  ComPtr<PullPin> pin;
  IAsyncReader* reader = nullptr;  // owned by `pin` while connected
  ComPtr<IMemAllocator> allocator;
  bool committed = false;
  ALLOCATOR_PROPERTIES granted{};
  LONGLONG length = 0;
  std::string route;
};

}  // namespace streampull_tool
