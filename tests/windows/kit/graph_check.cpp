// graph_check: plays a media file through a DirectShow graph whose source is this
// filter, and checks what arrives downstream.
//
//   graph_check FILE VIDEO_FRAMES AUDIO_BYTES
//
// The Filter Graph Manager builds the graph: the filter, created by its class identifier
// (so the module must be registered, for the user or the machine), loaded with FILE as an
// IStream through IStreamPullLoad; its "Output" pin connected to the system's own parser
// for the container (AVI Splitter, WAVE Parser, MPEG-1 Stream Splitter); each of the
// parser's outputs rendered into a Sample Grabber that asks for uncompressed video
// (RGB24) or PCM audio, so that the graph manager puts the system's decoder in between
// where one is needed, and then a Null Renderer. The graph runs without a clock, as fast
// as it can, to its end. The video samples are counted (one per frame) and the audio
// bytes summed; they must equal VIDEO_FRAMES and AUDIO_BYTES (-1: the file has no such
// stream). Exit code 0 when everything matched, 1 on any failure or difference, 2 for a
// bad command line. One line per finding on standard output, the last one the verdict.
#include <dshow.h>
#include <shlwapi.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

// This file defines the identifiers of the filter and of the Sample Grabber interfaces.
#include <initguid.h>
#include <qedit.h>

#include "stream_pull_load.h"

// The system's classes this program uses that not every SDK's headers name.
DEFINE_GUID(kClsidSampleGrabber, 0xc1f400a0, 0x3f08, 0x11d3, 0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03,
            0x9e, 0x37);
DEFINE_GUID(kClsidNullRenderer, 0xc1f400a4, 0x3f08, 0x11d3, 0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03,
            0x9e, 0x37);
DEFINE_GUID(kClsidWaveParser, 0xd51bd5a1, 0x7548, 0x11cf, 0xa5, 0x20, 0x00, 0x80, 0xc7, 0x7e, 0xf5,
            0x8a);
DEFINE_GUID(kClsidAviSplitter, 0x1b544c20, 0xfd0b, 0x11ce, 0x8c, 0x63, 0x00, 0xaa, 0x00, 0x44, 0xb5,
            0x1e);
DEFINE_GUID(kClsidMpeg1Splitter, 0x336475d0, 0x942a, 0x11ce, 0xa8, 0x70, 0x00, 0xaa, 0x00, 0x2f,
            0xea, 0xb5);

namespace {

// Releases a COM pointer when it goes.
template <class T>
class Ref {
 public:
  Ref() = default;
  ~Ref() {
    if (p != nullptr) p->Release();
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  T** Out() { return &p; }
  void** Void() { return reinterpret_cast<void**>(&p); }
  T* operator->() const { return p; }
  T* Get() const { return p; }

 private:
  T* p = nullptr;
};

int failures = 0;

bool Check(HRESULT status, const char* what) {
  if (SUCCEEDED(status)) return true;
  std::printf("graph_check: %s failed: 0x%08lX\n", what, static_cast<unsigned long>(status));
  ++failures;
  return false;
}

// Counts the samples and bytes a Sample Grabber sees (called on the streaming thread).
class Counter : public ISampleGrabberCB {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ISampleGrabberCB)) {
      *object = static_cast<ISampleGrabberCB*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Lives on main's stack, longer than the graph.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE SampleCB(double, IMediaSample* sample) override {
    InterlockedIncrement(&samples);
    InterlockedExchangeAdd(&bytes, sample->GetActualDataLength());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE BufferCB(double, BYTE*, long) override { return S_OK; }

  volatile LONG samples = 0;
  volatile LONG bytes = 0;
};

// The system parser for the container named by the file's extension, and the subtype
// the filter offers on MEDIATYPE_Stream for it.
bool ParserFor(const wchar_t* file, CLSID* parser, GUID* subtype) {
  const wchar_t* extension = PathFindExtensionW(file);
  if (_wcsicmp(extension, L".avi") == 0) {
    *parser = kClsidAviSplitter;
    *subtype = MEDIASUBTYPE_Avi;
  } else if (_wcsicmp(extension, L".wav") == 0) {
    *parser = kClsidWaveParser;
    *subtype = MEDIASUBTYPE_WAVE;
  } else if (_wcsicmp(extension, L".mpg") == 0) {
    *parser = kClsidMpeg1Splitter;
    *subtype = MEDIASUBTYPE_MPEG1System;
  } else {
    return false;
  }
  return true;
}

// The major type of the first media type a pin proposes.
GUID MajorTypeOf(IPin* pin) {
  GUID major = GUID_NULL;
  Ref<IEnumMediaTypes> types;
  if (FAILED(pin->EnumMediaTypes(types.Out()))) return major;
  AM_MEDIA_TYPE* type = nullptr;
  if (types->Next(1, &type, nullptr) == S_OK && type != nullptr) {
    major = type->majortype;
    if (type->cbFormat != 0) CoTaskMemFree(type->pbFormat);
    if (type->pUnk != nullptr) type->pUnk->Release();
    CoTaskMemFree(type);
  }
  return major;
}

// Renders `pin` into a Sample Grabber that wants `subtype` of `major`, then a Null
// Renderer; `counter` sees every sample.
bool RenderCounted(IGraphBuilder* graph, IPin* pin, const GUID& major, const GUID& subtype,
                   Counter* counter, const wchar_t* name) {
  Ref<IBaseFilter> grabberFilter;
  Ref<IBaseFilter> renderer;
  if (!Check(CoCreateInstance(kClsidSampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              grabberFilter.Void()),
             "creating the Sample Grabber") ||
      !Check(CoCreateInstance(kClsidNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              renderer.Void()),
             "creating the Null Renderer")) {
    return false;
  }
  Ref<ISampleGrabber> grabber;
  if (!Check(grabberFilter->QueryInterface(IID_ISampleGrabber, grabber.Void()),
             "asking for ISampleGrabber")) {
    return false;
  }
  AM_MEDIA_TYPE wanted = {};
  wanted.majortype = major;
  wanted.subtype = subtype;
  if (!Check(grabber->SetMediaType(&wanted), "setting the grabber's type") ||
      !Check(grabber->SetCallback(counter, 0), "setting the grabber's callback")) {
    return false;
  }
  const std::wstring grabberName = std::wstring(name) + L" grabber";
  const std::wstring rendererName = std::wstring(name) + L" renderer";
  if (!Check(graph->AddFilter(grabberFilter.Get(), grabberName.c_str()), "adding the grabber") ||
      !Check(graph->AddFilter(renderer.Get(), rendererName.c_str()), "adding the renderer")) {
    return false;
  }
  Ref<IPin> grabberIn;
  Ref<IPin> grabberOut;
  Ref<IPin> rendererIn;
  if (!Check(grabberFilter->FindPin(L"In", grabberIn.Out()), "finding the grabber's input") ||
      !Check(grabberFilter->FindPin(L"Out", grabberOut.Out()), "finding the grabber's output") ||
      !Check(renderer->FindPin(L"In", rendererIn.Out()), "finding the renderer's input")) {
    return false;
  }
  // Intelligent connection: the graph manager adds the system's decoder where needed.
  return Check(graph->Connect(pin, grabberIn.Get()), "connecting the parser to the grabber") &&
         Check(graph->Connect(grabberOut.Get(), rendererIn.Get()),
               "connecting the grabber to the renderer");
}

void ListFilters(IGraphBuilder* graph) {
  Ref<IEnumFilters> filters;
  if (FAILED(graph->EnumFilters(filters.Out()))) return;
  IBaseFilter* filter = nullptr;
  while (filters->Next(1, &filter, nullptr) == S_OK) {
    FILTER_INFO info = {};
    if (SUCCEEDED(filter->QueryFilterInfo(&info))) {
      std::printf("graph_check:   filter \"%ls\"\n", info.achName);
      if (info.pGraph != nullptr) info.pGraph->Release();
    }
    filter->Release();
  }
}

int CheckFile(const wchar_t* file, long videoFrames, long audioBytes) {
  CLSID parserClass;
  GUID subtype;
  if (!ParserFor(file, &parserClass, &subtype)) {
    std::printf("graph_check: %ls: no parser known for this extension\n", file);
    return 2;
  }
  Ref<IGraphBuilder> graph;
  if (!Check(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              graph.Void()),
             "creating the Filter Graph Manager")) {
    return 1;
  }
  Ref<IBaseFilter> source;
  if (!Check(CoCreateInstance(CLSID_StreamPullFilter, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IBaseFilter, source.Void()),
             "creating the filter by its class identifier (is the module registered?)")) {
    return 1;
  }
  Ref<IStreamPullLoad> load;
  Ref<IStream> stream;
  if (!Check(source->QueryInterface(IID_IStreamPullLoad, load.Void()),
             "asking for IStreamPullLoad") ||
      !Check(SHCreateStreamOnFileEx(file, STGM_READ | STGM_SHARE_DENY_WRITE, FILE_ATTRIBUTE_NORMAL,
                                    FALSE, nullptr, stream.Out()),
             "opening the file as an IStream")) {
    return 1;
  }
  AM_MEDIA_TYPE type = {};
  type.majortype = MEDIATYPE_Stream;
  type.subtype = subtype;
  type.bFixedSizeSamples = TRUE;
  type.lSampleSize = 1;
  if (!Check(load->LoadStream(PathFindFileNameW(file), stream.Get(), &type), "LoadStream") ||
      !Check(graph->AddFilter(source.Get(), STREAMPULL_FILTER_NAME), "adding the filter")) {
    return 1;
  }
  Ref<IBaseFilter> parser;
  if (!Check(CoCreateInstance(parserClass, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              parser.Void()),
             "creating the system's parser") ||
      !Check(graph->AddFilter(parser.Get(), L"Parser"), "adding the parser")) {
    return 1;
  }
  Ref<IPin> output;
  if (!Check(source->FindPin(L"Output", output.Out()), "finding the filter's Output pin")) {
    return 1;
  }
  // The parser's input pin: its first pin.
  Ref<IEnumPins> parserPins;
  Ref<IPin> parserIn;
  if (!Check(parser->EnumPins(parserPins.Out()), "listing the parser's pins") ||
      parserPins->Next(1, parserIn.Out(), nullptr) != S_OK ||
      !Check(graph->ConnectDirect(output.Get(), parserIn.Get(), nullptr),
             "connecting Output to the parser")) {
    ++failures;
    return 1;
  }

  Counter video;
  Counter audio;
  int videoPins = 0;
  int audioPins = 0;
  std::vector<IPin*> outputs;
  Ref<IEnumPins> pins;
  if (!Check(parser->EnumPins(pins.Out()), "listing the parser's outputs")) return 1;
  IPin* pin = nullptr;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION direction = PINDIR_INPUT;
    pin->QueryDirection(&direction);
    if (direction == PINDIR_OUTPUT) {
      outputs.push_back(pin);
    } else {
      pin->Release();
    }
  }
  for (IPin* out : outputs) {
    const GUID major = MajorTypeOf(out);
    if (IsEqualGUID(major, MEDIATYPE_Video) && videoPins++ == 0) {
      RenderCounted(graph.Get(), out, MEDIATYPE_Video, MEDIASUBTYPE_RGB24, &video, L"Video");
    } else if (IsEqualGUID(major, MEDIATYPE_Audio) && audioPins++ == 0) {
      RenderCounted(graph.Get(), out, MEDIATYPE_Audio, MEDIASUBTYPE_PCM, &audio, L"Audio");
    } else {
      std::printf("graph_check: the parser has an output that is not checked\n");
      ++failures;
    }
    out->Release();
  }
  ListFilters(graph.Get());
  if (failures != 0) return 1;

  // No clock: the renderers take every sample at once, so the file plays as fast as the
  // graph can read it.
  Ref<IMediaFilter> mediaFilter;
  Ref<IMediaControl> control;
  Ref<IMediaEvent> events;
  if (!Check(graph->QueryInterface(IID_IMediaFilter, mediaFilter.Void()), "IMediaFilter") ||
      !Check(mediaFilter->SetSyncSource(nullptr), "running without a clock") ||
      !Check(graph->QueryInterface(IID_IMediaControl, control.Void()), "IMediaControl") ||
      !Check(graph->QueryInterface(IID_IMediaEvent, events.Void()), "IMediaEvent") ||
      !Check(control->Run(), "running the graph")) {
    return 1;
  }
  // A stuck graph is reported, not waited for without end.
  long code = 0;
  const HRESULT waited = events->WaitForCompletion(120000, &code);
  control->Stop();
  if (!Check(waited, "waiting for the end of the file")) return 1;
  if (code != EC_COMPLETE) {
    std::printf("graph_check: the graph ended with event 0x%lX, not EC_COMPLETE\n", code);
    return 1;
  }
  const long gotFrames = videoPins != 0 ? static_cast<long>(video.samples) : -1;
  const long gotBytes = audioPins != 0 ? static_cast<long>(audio.bytes) : -1;
  std::printf("graph_check: video frames %ld (expected %ld), audio bytes %ld (expected %ld)\n",
              gotFrames, videoFrames, gotBytes, audioBytes);
  return gotFrames == videoFrames && gotBytes == audioBytes ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: graph_check FILE VIDEO_FRAMES AUDIO_BYTES\n");
    return 2;
  }
  const long videoFrames = std::wcstol(argv[2], nullptr, 10);
  const long audioBytes = std::wcstol(argv[3], nullptr, 10);
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    std::printf("graph_check: COM could not be initialised\n");
    return 1;
  }
  const int result = CheckFile(argv[1], videoFrames, audioBytes);
  CoUninitialize();
  std::printf("graph_check: %ls: %s\n", PathFindFileNameW(argv[1]), result == 0 ? "OK" : "FAILED");
  return result;
}
