/*
 * Creates the StreamPullFilter, gives it the stream through IStreamPullLoad, connects its output
 * pin to the tool's pull pin, and then negotiates an allocator. The steps run in that order
 * because each uses what the one before obtained. The filter comes either from the registered
 * class through CoCreateInstance or from a given module's DllGetClassObject, and registration
 * failures are diagnosed into specific exit codes. OpenReader hands the reader, length and granted
 * properties kept here to a synchronous or queued ByteReader.
 */
#include "filter_connection.h"

#include <filesystem>
#include <system_error>

#include "declining_allocator.h"
#include "exit_codes.h"
#include "queued_byte_reader.h"
#include "registration_command.h"
#include "stream_pull_load.h"
#include "sync_byte_reader.h"

namespace streampull_tool {

FilterConnection::FilterConnection(const ConnectionOptions& options, IStream* stream,
                                   const std::string& name) {
  CreateFilter(options);
  Connect(stream, name);
  NegotiateAllocator(options);
}

FilterConnection::~FilterConnection() {
  // Only a successful Commit is decommitted; teardown undoes the allocator first, then both sides
  // of the connection.
  if (allocator && committed) allocator->Decommit();
  allocator.Reset();
  if (output) output->Disconnect();
  if (pin) pin->Disconnect();
  reader = nullptr;
}

void FilterConnection::CreateFilter(const ConnectionOptions& options) {
  HRESULT status;
  // With no module path the class is looked up in the registry; otherwise the named module is
  // loaded and its class factory is asked directly.
  if (options.modulePath.empty()) {
    route = "CoCreateInstance";
    status = CoCreateInstance(CLSID_StreamPullFilter, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IBaseFilter, reinterpret_cast<void**>(filter.Receive()));
    // ExplainRegisteredFailure does not return, because each of its paths ends in a throw.
    if (FAILED(status)) ExplainRegisteredFailure(options, status);
  } else {
    library = std::make_unique<ModuleLibrary>(options.modulePath);
    route = "DllGetClassObject of " + library->Path();
    auto getClassObject = library->RequireExport<LPFNGETCLASSOBJECT>("DllGetClassObject");
    ComPtr<IClassFactory> factory;
    status = getClassObject(CLSID_StreamPullFilter, IID_IClassFactory,
                            reinterpret_cast<void**>(factory.Receive()));
    if (FAILED(status)) ThrowCallFailure("DllGetClassObject(CLSID_StreamPullFilter)", status);
    status = factory->CreateInstance(nullptr, IID_IBaseFilter,
                                     reinterpret_cast<void**>(filter.Receive()));
    if (FAILED(status)) ThrowCallFailure("IClassFactory::CreateInstance", status);
  }
}

void FilterConnection::ExplainRegisteredFailure(const ConnectionOptions& options, HRESULT status) {
  const std::string registry = options.registry.Describe();
  if (status == REGDB_E_CLASSNOTREG) {
    throw ToolFailure(kExitNotRegistered, "the StreamPullFilter class is not registered in " +
                                              registry +
                                              "; run 'streampull register', or pass --module PATH");
  }
  // These Win32 statuses mean the registry itself could not be read, not that the class is
  // missing.
  if (status == HRESULT_FROM_WIN32(ERROR_REGISTRY_CORRUPT) ||
      status == HRESULT_FROM_WIN32(ERROR_CANTOPEN) ||
      status == HRESULT_FROM_WIN32(ERROR_CANTREAD)) {
    throw ToolFailure(kExitRegistryUnusable,
                      "the registry " + registry + " cannot be read: " + StatusText(status));
  }
  // The class is registered but its server gave no filter: most often the registered
  // file is gone or is not a module. Load it here to learn why, in the loader's words.
  const std::string file = RegisteredServer();
  const std::string failed = "CoCreateInstance answered " + StatusText(status);
  if (file.empty()) {
    throw ToolFailure(kExitNotRegistered,
                      "the registration in " + registry + " names no module file: " + failed);
  }
  std::error_code error;
  // With the error_code overload, an inaccessible path does not throw here; exists reports false
  // instead.
  if (!std::filesystem::exists(FilePath(file), error)) {
    throw ToolFailure(kExitModuleNotLoaded, "the registered module " + file +
                                                " does not exist; it is registered in " + registry +
                                                ": register it again, or pass --module PATH");
  }
  {
    // Loading the file and looking up DllGetClassObject brings out the loader's own failure, if
    // there is one. When neither step throws, the module is blamed for giving no filter.
    ModuleLibrary registered(file, "registered module");
    registered.RequireExport<LPFNGETCLASSOBJECT>("DllGetClassObject");
  }
  throw ToolFailure(kExitModuleFailure,
                    "the registered module " + file + " gave no filter: " + failed);
}

void FilterConnection::Connect(IStream* stream, const std::string& name) {
  ComPtr<IStreamPullLoad> load;
  HRESULT status =
      filter->QueryInterface(IID_IStreamPullLoad, reinterpret_cast<void**>(load.Receive()));
  if (FAILED(status)) ThrowCallFailure("QueryInterface(IStreamPullLoad)", status);
  std::basic_string<WCHAR> wideName = Widen(name);
  status = load->LoadStream(wideName.c_str(), stream, nullptr);
  if (FAILED(status)) ThrowCallFailure("IStreamPullLoad::LoadStream", status);

  status = filter->FindPin(OLESTR("Output"), output.Receive());
  // A success that returns no pin is also treated as a failure, since the pin is used right after.
  if (FAILED(status) || !output) ThrowCallFailure("IBaseFilter::FindPin(\"Output\")", status);
  pin.Attach(PullPin::Create());
  if (!pin) throw ToolFailure(kExitModuleFailure, "out of memory");
  status = output->Connect(pin.Get(), nullptr);
  if (FAILED(status))
    ThrowCallFailure("IPin::Connect of \"Output\" to the tool's pull pin", status);
  // The reader is taken from the pull pin only after Connect succeeds.
  reader = pin->Reader();
  if (!reader) throw ToolFailure(kExitModuleFailure, "connected without an IAsyncReader");

  LONGLONG available = 0;
  // Only the total length is kept; the available byte count goes unused.
  status = reader->Length(&length, &available);
  if (FAILED(status)) ThrowCallFailure("IAsyncReader::Length", status);
}

void FilterConnection::NegotiateAllocator(const ConnectionOptions& options) {
  ALLOCATOR_PROPERTIES wanted{};
  wanted.cBuffers = options.sampleCount;
  wanted.cbBuffer = options.sampleSize;
  wanted.cbAlign = 0;  // the pin fills in the source's alignment
  wanted.cbPrefix = 0;

  // The tool has no allocator of its own. A pin that takes a null preferred allocator
  // supplies its own; one that insists on a preferred allocator gets one that declines.
  HRESULT status = reader->RequestAllocator(nullptr, &wanted, allocator.Receive());
  // E_POINTER means the pin refused the null preferred allocator, so the request is repeated with
  // one that declines every property set.
  if (status == E_POINTER) {
    ComPtr<DecliningAllocator> declining;
    declining.Attach(DecliningAllocator::Create());
    if (!declining) throw ToolFailure(kExitModuleFailure, "out of memory");
    status = reader->RequestAllocator(declining.Get(), &wanted, allocator.Receive());
  }
  if (FAILED(status) || !allocator) ThrowCallFailure("IAsyncReader::RequestAllocator", status);
  status = allocator->Commit();
  if (FAILED(status)) ThrowCallFailure("IMemAllocator::Commit", status);
  // Set right after Commit so that the destructor decommits even when a later step throws.
  committed = true;
  status = allocator->GetProperties(&granted);
  if (FAILED(status)) ThrowCallFailure("IMemAllocator::GetProperties", status);
  // cbAlign must be at least 1 because OpenReader divides by it.
  if (granted.cBuffers < 1 || granted.cbBuffer < 1 || granted.cbAlign < 1) {
    throw ToolFailure(kExitModuleFailure, "the allocator granted no usable buffers");
  }
}

std::unique_ptr<ByteReader> FilterConnection::OpenReader(ReadMode mode) const {
  // Rounds the buffer size down to a multiple of the alignment: cbBuffer 10000 with cbAlign 4096
  // gives 8192.
  const int32_t blockSize = granted.cbBuffer / granted.cbAlign * granted.cbAlign;
  if (mode == ReadMode::kSynchronous) {
    return std::make_unique<SyncByteReader>(reader, length, blockSize);
  }
  // The queued reader also gets the allocator, the alignment and the buffer count for its
  // requests.
  return std::make_unique<QueuedByteReader>(reader, allocator.Get(), length, blockSize,
                                            granted.cbAlign, granted.cBuffers);
}

}  // namespace streampull_tool
