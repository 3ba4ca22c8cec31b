// play_file: plays a media file through a DirectShow filter graph whose source is the
// Korvane Tessaline filter, reading the file through an IStream.
//
//   play_file FILE
//
// Steps: the Filter Graph Manager is created; the filter is created by its class
// identifier and given the file as a stream (SHCreateStreamOnFileEx) with a media type
// whose subtype is chosen from the file's extension (and, for MPEG files, from the first
// pack header), so that Windows' own parsers (AVI Splitter, WAVE Parser, MPEG-1 Stream
// Splitter, MPEG-2 Demultiplexer) accept the connection; the filter is
// added to the graph, its "Output" pin is rendered (the graph manager finds the parser,
// decoders and renderers), and the graph runs until the file has been played. Failures
// are shown as text. Exit code 0 when the file played to its end, 1 on a failure, 2 for
// a bad command line. Needs the module registered (regsvr32 streampull.dll) with the
// bitness of this program: a 32-bit build uses the 32-bit DLL, a 64-bit build the 64-bit one.
#include <dshow.h>
#include <shlwapi.h>
#include <windows.h>
#include <wrl/client.h>

#include <cstdio>
#include <cwchar>

// This file defines CLSID_StreamPullFilter and IID_IStreamPullLoad for the program.
#include <initguid.h>

#include "stream_pull_load.h"

using Microsoft::WRL::ComPtr;

namespace {

// MEDIASUBTYPE_MPEG2_PROGRAM (ksuuids.h of the Windows SDK, which mingw-w64 lacks): an
// MPEG-2 program stream, taken by the MPEG-2 Demultiplexer.
const GUID kMpeg2ProgramSubtype = {
    0xe06d8022, 0xdb46, 0x11cf, {0xb4, 0xd1, 0x00, 0x80, 0x5f, 0x6c, 0xbb, 0xea}};

// MPEG-1 system streams and MPEG-2 program streams share their extensions; the first pack
// header tells them apart (its fifth byte starts with the bits 01 in MPEG-2, 0010 in
// MPEG-1). The stream's seek pointer is put back to the start.
bool IsMpeg2ProgramStream(IStream* stream) {
  unsigned char pack[5] = {};
  ULONG read = 0;
  const HRESULT hr = stream->Read(pack, sizeof pack, &read);
  LARGE_INTEGER start = {};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  return SUCCEEDED(hr) && read == sizeof pack && pack[0] == 0 && pack[1] == 0 && pack[2] == 1 &&
         pack[3] == 0xBA && (pack[4] & 0xC0) == 0x40;
}

// The subtype that the parser of a container expects on MEDIATYPE_Stream. Anything else
// goes out with MEDIASUBTYPE_NULL, which a parser that checks the bytes itself may take.
const GUID& SubtypeFor(const wchar_t* file, IStream* stream) {
  struct Container {
    const wchar_t* extension;
    const GUID* subtype;
  };
  static const Container containers[] = {
      {L".avi", &MEDIASUBTYPE_Avi},         {L".wav", &MEDIASUBTYPE_WAVE},
      {L".aif", &MEDIASUBTYPE_AIFF},        {L".aiff", &MEDIASUBTYPE_AIFF},
      {L".au", &MEDIASUBTYPE_AU},           {L".snd", &MEDIASUBTYPE_AU},
      {L".mpg", &MEDIASUBTYPE_MPEG1System}, {L".mpeg", &MEDIASUBTYPE_MPEG1System},
      {L".vob", &kMpeg2ProgramSubtype},     {L".m2p", &kMpeg2ProgramSubtype},
      {L".m1v", &MEDIASUBTYPE_MPEG1Video},  {L".mpa", &MEDIASUBTYPE_MPEG1Audio},
      {L".mp2", &MEDIASUBTYPE_MPEG1Audio},  {L".mp3", &MEDIASUBTYPE_MPEG1Audio},
  };
  const wchar_t* extension = PathFindExtensionW(file);
  for (const Container& container : containers) {
    if (_wcsicmp(extension, container.extension) != 0) continue;
    if (container.subtype == &MEDIASUBTYPE_MPEG1System && IsMpeg2ProgramStream(stream)) {
      return kMpeg2ProgramSubtype;
    }
    return *container.subtype;
  }
  return MEDIASUBTYPE_NULL;
}

// Prints what failed and the status as text.
int Fail(const wchar_t* what, HRESULT status) {
  wchar_t text[MAX_ERROR_TEXT_LEN] = L"";
  if (AMGetErrorTextW(status, text, MAX_ERROR_TEXT_LEN) == 0) {
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   static_cast<DWORD>(status), 0, text, MAX_ERROR_TEXT_LEN, nullptr);
  }
  std::fwprintf(stderr, L"play_file: %ls failed: 0x%08lX %ls\n", what,
                static_cast<unsigned long>(status), text[0] ? text : L"(no text for this status)");
  return 1;
}

int Play(const wchar_t* file) {
  ComPtr<IGraphBuilder> graph;
  HRESULT hr =
      CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph));
  if (FAILED(hr)) return Fail(L"creating the Filter Graph Manager", hr);

  ComPtr<IBaseFilter> source;
  hr = CoCreateInstance(CLSID_StreamPullFilter, nullptr, CLSCTX_INPROC_SERVER,
                        IID_PPV_ARGS(&source));
  if (FAILED(hr)) return Fail(L"creating the filter (is streampull.dll registered?)", hr);
  ComPtr<IStreamPullLoad> load;
  hr = source.As(&load);
  if (FAILED(hr)) return Fail(L"asking the filter for IStreamPullLoad", hr);

  // The filter reads the stream from its own worker thread and from the parser's
  // threads, and moves its seek pointer: it gets a stream of its own.
  ComPtr<IStream> stream;
  hr = SHCreateStreamOnFileEx(file, STGM_READ | STGM_SHARE_DENY_WRITE, FILE_ATTRIBUTE_NORMAL, FALSE,
                              nullptr, &stream);
  if (FAILED(hr)) return Fail(L"opening the file", hr);

  AM_MEDIA_TYPE type = {};
  type.majortype = MEDIATYPE_Stream;
  type.subtype = SubtypeFor(file, stream.Get());
  type.bFixedSizeSamples = TRUE;
  type.lSampleSize = 1;
  hr = load->LoadStream(PathFindFileNameW(file), stream.Get(), &type);
  if (FAILED(hr)) return Fail(L"LoadStream", hr);

  hr = graph->AddFilter(source.Get(), STREAMPULL_FILTER_NAME);
  if (FAILED(hr)) return Fail(L"adding the filter to the graph", hr);
  ComPtr<IPin> output;
  hr = source->FindPin(L"Output", &output);
  if (FAILED(hr)) return Fail(L"finding the filter's Output pin", hr);
  hr = graph->Render(output.Get());
  if (FAILED(hr)) return Fail(L"rendering the Output pin (no parser took the stream)", hr);

  ComPtr<IMediaControl> control;
  ComPtr<IMediaEvent> events;
  hr = graph.As(&control);
  // Asked for by identifier: not every SDK attaches a uuid to IMediaEvent.
  if (SUCCEEDED(hr)) {
    hr = graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(events.GetAddressOf()));
  }
  if (FAILED(hr)) return Fail(L"asking the graph for IMediaControl and IMediaEvent", hr);

  hr = control->Run();
  if (FAILED(hr)) return Fail(L"running the graph", hr);
  std::fwprintf(stdout, L"play_file: playing %ls\n", file);
  long code = 0;
  hr = events->WaitForCompletion(INFINITE, &code);
  control->Stop();
  if (FAILED(hr)) return Fail(L"playing", hr);
  if (code != EC_COMPLETE) {
    std::fwprintf(stderr, L"play_file: playback ended early (event 0x%lX)\n", code);
    return 1;
  }
  std::fwprintf(stdout, L"play_file: played to the end\n");
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fwprintf(stderr, L"usage: play_file FILE\n");
    return 2;
  }
  // The graph runs in this single-threaded apartment; the renderers keep their own
  // window threads.
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(hr)) return Fail(L"initialising COM", hr);
  const int result = Play(argv[1]);
  CoUninitialize();
  return result;
}
