// graph_check: plays one clip of the kit's media through a DirectShow graph whose source
// is this filter, as a host of the kit's streampull.dll, and checks what each output of
// the system's splitter delivers.
//
//   graph_check FILE
//
// The graph: the filter, loaded with FILE as an IStream through IStreamPullLoad; its
// "Output" pin connected to the system's splitter for the container (AVI Splitter, WAVE
// Parser or MPEG-1 Stream Splitter, all in quartz.dll); behind each splitter output a
// counting sink of this program's own (counting_sink.h), so that no decoder, no Sample
// Grabber and no other optional component takes part. The graph runs without a clock to
// the end of every stream; each output's payload bytes must equal the line for it in
// expected.txt beside FILE (written when the kit was built, from the clip's elementary
// streams). MPEG-1 outputs are connected with their payload types (no packet headers).
//
// It does this twice, with the filter made the two ways a host makes it: through COM
// (CoCreateInstance, so the module must be registered; the object must come from the
// streampull.dll beside this program) and from that DLL directly (LoadLibrary and
// DllGetClassObject, no registration needed). After the second, the DLL must be ready to
// unload (DllCanUnloadNow). A splitter that is not registered is a failure naming it and
// its class ID. Exit code 0 when everything matched, 1 on any failure, 2 for a bad
// command line. One line per finding on standard output, the last one the verdict.
#include <dshow.h>
#include <shlwapi.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

// This file defines the filter's identifiers.
#include <initguid.h>

#include "clip_expectations.h"
#include "counting_sink.h"
#include "stream_pull_load.h"

namespace graphcheck {

namespace {

// The system's splitters (quartz.dll).
// {1B544C20-FD0B-11CE-8C63-00AA0044B51E}
const CLSID kAviSplitter = {
    0x1b544c20, 0xfd0b, 0x11ce, {0x8c, 0x63, 0x00, 0xaa, 0x00, 0x44, 0xb5, 0x1e}};
// {D51BD5A1-7548-11CF-A520-0080C77EF58A}
const CLSID kWaveParser = {
    0xd51bd5a1, 0x7548, 0x11cf, {0xa5, 0x20, 0x00, 0x80, 0xc7, 0x7e, 0xf5, 0x8a}};
// {336475D0-942A-11CE-A870-00AA002FEAB5}
const CLSID kMpeg1Splitter = {
    0x336475d0, 0x942a, 0x11ce, {0xa8, 0x70, 0x00, 0xaa, 0x00, 0x2f, 0xea, 0xb5}};

// Time the graph gets to deliver a clip of a second or two.
const DWORD kPlayLimitMs = 60000;

// Releases a COM pointer when it goes.
template <class T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* adopted) : p(adopted) {}
  ~Ref() { Reset(); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  T** Out() {
    Reset();
    return &p;
  }
  void** Void() { return reinterpret_cast<void**>(Out()); }
  T* operator->() const { return p; }
  T* Get() const { return p; }
  void Reset() {
    if (p != nullptr) p->Release();
    p = nullptr;
  }

 private:
  T* p = nullptr;
};

struct Splitter {
  const wchar_t* extension;
  const CLSID* classId;
  const wchar_t* name;
  const GUID* subtype;  // of MEDIATYPE_Stream, as the filter announces the file
};

const Splitter kSplitters[] = {
    {L".avi", &kAviSplitter, L"AVI Splitter", &MEDIASUBTYPE_Avi},
    {L".wav", &kWaveParser, L"WAVE Parser", &MEDIASUBTYPE_WAVE},
    {L".mpg", &kMpeg1Splitter, L"MPEG-1 Stream Splitter", &MEDIASUBTYPE_MPEG1System},
};

std::wstring GuidText(const GUID& guid) {
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

// The system's text for a status, without its line end.
std::wstring StatusText(HRESULT status) {
  wchar_t text[512] = {};
  if (FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     static_cast<DWORD>(status), 0, text, 512, nullptr) == 0) {
    return L"";
  }
  std::wstring result = text;
  while (!result.empty() && (result.back() == L'\n' || result.back() == L'\r')) result.pop_back();
  return L" (" + result + L")";
}

// Reports a failed call; true when it succeeded.
bool Check(HRESULT status, const wchar_t* what) {
  if (SUCCEEDED(status)) return true;
  std::printf("graph_check: %ls failed: 0x%08lX%ls\n", what, static_cast<unsigned long>(status),
              StatusText(status).c_str());
  return false;
}

// The folder of this program, with a trailing backslash.
std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length == MAX_PATH) return L"";
  PathRemoveFileSpecW(path);
  return std::wstring(path) + L"\\";
}

// True when the two paths name the same file (whatever their spelling: short names,
// case, links).
bool SameFile(const std::wstring& a, const std::wstring& b) {
  BY_HANDLE_FILE_INFORMATION info[2] = {};
  const std::wstring* paths[2] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    HANDLE file =
        CreateFileW(paths[i]->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const BOOL got = GetFileInformationByHandle(file, &info[i]);
    CloseHandle(file);
    if (!got) return false;
  }
  return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
         info[0].nFileIndexHigh == info[1].nFileIndexHigh &&
         info[0].nFileIndexLow == info[1].nFileIndexLow;
}

// The file of the module whose code implements `object` (its first vtable entry).
std::wstring ModuleOf(IUnknown* object) {
  void* code = **reinterpret_cast<void***>(object);
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCWSTR>(code), &module)) {
    return L"";
  }
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  return length != 0 && length < MAX_PATH ? path : L"";
}

const wchar_t* StreamOf(const GUID& major) {
  if (IsEqualGUID(major, MEDIATYPE_Video)) return L"video";
  if (IsEqualGUID(major, MEDIATYPE_Audio)) return L"audio";
  return L"other";
}

void FreeTaskMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return;
  if (type->cbFormat != 0) CoTaskMemFree(type->pbFormat);
  if (type->pUnk != nullptr) type->pUnk->Release();
  CoTaskMemFree(type);
}

// The MPEG-1 splitter offers each stream with and without its packet headers; the
// payload types carry the elementary stream alone. Null: let the pins agree.
AM_MEDIA_TYPE* PayloadTypeOf(IPin* output) {
  Ref<IEnumMediaTypes> types;
  if (FAILED(output->EnumMediaTypes(types.Out()))) return nullptr;
  AM_MEDIA_TYPE* type = nullptr;
  while (types->Next(1, &type, nullptr) == S_OK) {
    if (type != nullptr && (IsEqualGUID(type->subtype, MEDIASUBTYPE_MPEG1Payload) ||
                            IsEqualGUID(type->subtype, MEDIASUBTYPE_MPEG1AudioPayload))) {
      return type;
    }
    FreeTaskMediaType(type);
    type = nullptr;
  }
  return nullptr;
}

// One splitter output and the sink behind it.
struct Output {
  CountingSink* sink = nullptr;  // held
  std::wstring stream;           // from the connection's major type
  GUID subtype = GUID_NULL;
};

// A graph with `source` (already made) feeding the splitter for FILE; runs it and checks
// each output against `expected`. `how` names the way the filter was made. True when
// everything matched.
bool PlayThrough(IBaseFilter* source, const std::wstring& file, const Splitter& splitter,
                 const std::vector<ClipExpectation>& expected, const wchar_t* how) {
  const wchar_t* clip = PathFindFileNameW(file.c_str());
  std::printf("graph_check: %ls, filter made %ls\n", clip, how);
  Ref<IGraphBuilder> graph;
  if (!Check(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              graph.Void()),
             L"creating the Filter Graph Manager")) {
    return false;
  }
  Ref<IStreamPullLoad> load;
  Ref<IStream> stream;
  AM_MEDIA_TYPE type = {};
  type.majortype = MEDIATYPE_Stream;
  type.subtype = *splitter.subtype;
  type.bFixedSizeSamples = TRUE;
  type.lSampleSize = 1;
  if (!Check(source->QueryInterface(IID_IStreamPullLoad, load.Void()),
             L"asking the filter for IStreamPullLoad") ||
      !Check(SHCreateStreamOnFileEx(file.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE,
                                    FILE_ATTRIBUTE_NORMAL, FALSE, nullptr, stream.Out()),
             L"opening the clip as an IStream") ||
      !Check(load->LoadStream(clip, stream.Get(), &type), L"IStreamPullLoad::LoadStream") ||
      !Check(graph->AddFilter(source, STREAMPULL_FILTER_NAME), L"adding the filter to the graph")) {
    return false;
  }

  Ref<IBaseFilter> parser;
  const HRESULT created = CoCreateInstance(*splitter.classId, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_IBaseFilter, parser.Void());
  if (FAILED(created)) {
    std::printf("graph_check: the system's %ls, %ls, cannot be created: 0x%08lX%ls%ls\n",
                splitter.name, GuidText(*splitter.classId).c_str(),
                static_cast<unsigned long>(created), StatusText(created).c_str(),
                created == REGDB_E_CLASSNOTREG ? L": it is not registered on this system" : L"");
    return false;
  }
  Ref<IPin> sourceOut;
  Ref<IEnumPins> parserPins;
  Ref<IPin> parserIn;
  if (!Check(graph->AddFilter(parser.Get(), splitter.name), L"adding the splitter") ||
      !Check(source->FindPin(L"Output", sourceOut.Out()), L"finding the filter's Output pin") ||
      !Check(parser->EnumPins(parserPins.Out()), L"listing the splitter's pins")) {
    return false;
  }
  if (parserPins->Next(1, parserIn.Out(), nullptr) != S_OK) {
    std::printf("graph_check: the %ls has no pins\n", splitter.name);
    return false;
  }
  if (!Check(graph->ConnectDirect(sourceOut.Get(), parserIn.Get(), nullptr),
             L"connecting the filter's Output to the splitter")) {
    return false;
  }

  // Behind every splitter output, a counting sink.
  std::vector<Output> outputs;
  bool ok = true;
  Ref<IEnumPins> pins;
  if (!Check(parser->EnumPins(pins.Out()), L"listing the splitter's outputs")) return false;
  IPin* pin = nullptr;
  while (ok && pins->Next(1, &pin, nullptr) == S_OK) {
    Ref<IPin> held(pin);
    PIN_DIRECTION direction = PINDIR_INPUT;
    if (FAILED(pin->QueryDirection(&direction)) || direction != PINDIR_OUTPUT) continue;
    Output output;
    output.sink = CountingSink::Create();
    if (output.sink == nullptr) {
      std::printf("graph_check: no memory for a counting sink\n");
      ok = false;
      break;
    }
    outputs.push_back(output);
    const std::wstring sinkName = L"Counting sink " + std::to_wstring(outputs.size());
    AM_MEDIA_TYPE* payload = PayloadTypeOf(pin);
    ok = Check(graph->AddFilter(output.sink, sinkName.c_str()), L"adding a counting sink") &&
         Check(graph->ConnectDirect(pin, output.sink->InputPin(), payload),
               L"connecting a splitter output to its counting sink");
    FreeTaskMediaType(payload);
    AM_MEDIA_TYPE connection = {};
    if (ok && SUCCEEDED(output.sink->InputPin()->ConnectionMediaType(&connection))) {
      outputs.back().stream = StreamOf(connection.majortype);
      outputs.back().subtype = connection.subtype;
      if (connection.cbFormat != 0) CoTaskMemFree(connection.pbFormat);
      if (connection.pUnk != nullptr) connection.pUnk->Release();
    }
  }

  // Every output is expected, every expected stream has its output.
  if (ok) {
    std::vector<bool> matched(expected.size(), false);
    for (const Output& output : outputs) {
      bool found = false;
      for (size_t i = 0; i < expected.size() && !found; ++i) {
        if (!matched[i] && expected[i].stream == output.stream) matched[i] = found = true;
      }
      if (!found) {
        std::printf("graph_check: the %ls has a %ls output that expected.txt does not list\n",
                    splitter.name, output.stream.c_str());
        ok = false;
      }
    }
    for (size_t i = 0; i < expected.size(); ++i) {
      if (!matched[i]) {
        std::printf("graph_check: the %ls has no %ls output\n", splitter.name,
                    expected[i].stream.c_str());
        ok = false;
      }
    }
  }

  // No clock: the sinks take every sample at once, so the clip plays as fast as the graph
  // reads it. Wait for the end of every stream, and look at the graph's events meanwhile.
  Ref<IMediaFilter> mediaFilter;
  Ref<IMediaControl> control;
  Ref<IMediaEvent> events;
  if (ok) {
    ok = Check(graph->QueryInterface(IID_IMediaFilter, mediaFilter.Void()), L"IMediaFilter") &&
         Check(mediaFilter->SetSyncSource(nullptr), L"running without a clock") &&
         Check(graph->QueryInterface(IID_IMediaControl, control.Void()), L"IMediaControl") &&
         Check(graph->QueryInterface(IID_IMediaEvent, events.Void()), L"IMediaEvent") &&
         Check(control->Run(), L"running the graph");
  }
  if (ok) {
    std::vector<HANDLE> ends;
    for (const Output& output : outputs) ends.push_back(output.sink->EndOfStreamEvent());
    const ULONGLONG deadline = GetTickCount64() + kPlayLimitMs;
    bool ended = false;
    while (ok && !ended) {
      const DWORD waited =
          WaitForMultipleObjects(static_cast<DWORD>(ends.size()), ends.data(), TRUE, 100);
      ended = waited < WAIT_OBJECT_0 + ends.size();
      long code = 0;
      LONG_PTR first = 0;
      LONG_PTR second = 0;
      while (events->GetEvent(&code, &first, &second, 0) == S_OK) {
        if (code == EC_ERRORABORT || code == EC_STREAM_ERROR_STOPPED ||
            code == EC_ERROR_STILLPLAYING || code == EC_ERRORABORTEX) {
          std::printf("graph_check: the graph reported event 0x%lX with status 0x%08lX%ls\n", code,
                      static_cast<unsigned long>(first),
                      StatusText(static_cast<HRESULT>(first)).c_str());
          ok = false;
        }
        events->FreeEventParams(code, first, second);
      }
      if (!ended && GetTickCount64() > deadline) {
        std::printf("graph_check: not every output reached its end within %lu s\n",
                    static_cast<unsigned long>(kPlayLimitMs / 1000));
        ok = false;
      }
    }
    control->Stop();
  }

  int index = 0;
  for (const Output& output : outputs) {
    ++index;
    long long want = -1;
    for (const ClipExpectation& e : expected) {
      if (e.stream == output.stream) want = e.bytes;
    }
    const bool match = output.sink->Bytes() == want;
    std::printf(
        "graph_check: %ls output %d (%ls, subtype %ls): %ld samples, %lld bytes (after %ld "
        "flushes), expected %lld: %s\n",
        splitter.name, index, output.stream.c_str(), GuidText(output.subtype).c_str(),
        output.sink->Samples(), output.sink->Bytes(), output.sink->Flushes(), want,
        match ? "OK" : "DIFFERENT");
    ok = ok && match;
  }
  // The graph lets go of its filters when it goes; the sinks' own references go here.
  control.Reset();
  events.Reset();
  mediaFilter.Reset();
  graph.Reset();
  for (Output& output : outputs) output.sink->Release();
  return ok;
}

// The filter through COM, from the registered module, which must be the kit's DLL.
bool CheckThroughCom(const std::wstring& file, const Splitter& splitter,
                     const std::vector<ClipExpectation>& expected, const std::wstring& kitDll) {
  Ref<IBaseFilter> source;
  if (!Check(CoCreateInstance(CLSID_StreamPullFilter, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IBaseFilter, source.Void()),
             L"creating the filter by its class ID (is the module registered?)")) {
    return false;
  }
  const std::wstring module = ModuleOf(source.Get());
  if (!SameFile(module, kitDll)) {
    std::printf(
        "graph_check: COM made the filter from %ls, not from %ls: another registration "
        "of the class ID wins\n",
        module.c_str(), kitDll.c_str());
    return false;
  }
  return PlayThrough(source.Get(), file, splitter, expected, L"through COM");
}

// The filter from the kit's DLL, loaded and asked directly, as without registration.
bool CheckFromDll(const std::wstring& file, const Splitter& splitter,
                  const std::vector<ClipExpectation>& expected, const std::wstring& kitDll) {
  HMODULE module = LoadLibraryExW(kitDll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) {
    return Check(HRESULT_FROM_WIN32(GetLastError()), L"loading streampull.dll");
  }
  auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(
      reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
  auto canUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(
      reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
  bool ok = getClassObject != nullptr && canUnloadNow != nullptr;
  if (!ok) std::printf("graph_check: streampull.dll lacks DllGetClassObject or DllCanUnloadNow\n");
  if (ok) {
    Ref<IClassFactory> factory;
    Ref<IBaseFilter> source;
    ok = Check(getClassObject(CLSID_StreamPullFilter, IID_IClassFactory, factory.Void()),
               L"DllGetClassObject") &&
         Check(factory->CreateInstance(nullptr, IID_IBaseFilter, source.Void()),
               L"IClassFactory::CreateInstance");
    factory.Reset();
    if (ok) ok = PlayThrough(source.Get(), file, splitter, expected, L"from the DLL");
  }
  if (ok) {
    const HRESULT unload = canUnloadNow();
    if (unload != S_OK) {
      std::printf("graph_check: DllCanUnloadNow says 0x%08lX with every object released\n",
                  static_cast<unsigned long>(unload));
      ok = false;
    }
  }
  FreeLibrary(module);
  return ok;
}

int CheckClip(const std::wstring& file) {
  const wchar_t* extension = PathFindExtensionW(file.c_str());
  const Splitter* splitter = nullptr;
  for (const Splitter& s : kSplitters) {
    if (_wcsicmp(extension, s.extension) == 0) splitter = &s;
  }
  if (splitter == nullptr) {
    std::printf("graph_check: %ls: no splitter known for this extension\n", file.c_str());
    return 2;
  }
  wchar_t folder[MAX_PATH] = {};
  wcsncpy(folder, file.c_str(), MAX_PATH - 1);
  PathRemoveFileSpecW(folder);
  const std::wstring list =
      (folder[0] != L'\0' ? std::wstring(folder) + L"\\" : L"") + L"expected.txt";
  std::vector<ClipExpectation> expected;
  std::string problem;
  if (!ReadClipExpectations(list, PathFindFileNameW(file.c_str()), &expected, &problem)) {
    std::printf("graph_check: %ls: %s\n", list.c_str(), problem.c_str());
    return 1;
  }
  if (expected.empty()) {
    std::printf("graph_check: %ls does not list %ls\n", list.c_str(), file.c_str());
    return 1;
  }
  const std::wstring kitDll = ProgramFolder() + L"streampull.dll";
  const bool throughCom = CheckThroughCom(file, *splitter, expected, kitDll);
  const bool fromDll = CheckFromDll(file, *splitter, expected, kitDll);
  return throughCom && fromDll ? 0 : 1;
}

}  // namespace

}  // namespace graphcheck

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: graph_check FILE\n");
    return 2;
  }
  // The multithreaded apartment: nothing here pumps messages while it waits.
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
    std::printf("graph_check: COM could not be initialised\n");
    return 1;
  }
  const int result = graphcheck::CheckClip(argv[1]);
  CoUninitialize();
  std::printf("graph_check: %ls: %s\n", PathFindFileNameW(argv[1]),
              result == 0 ? "PASSED" : "FAILED");
  return result;
}
