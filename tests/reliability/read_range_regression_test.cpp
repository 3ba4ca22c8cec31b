// Regressions found by the soaks and the fuzzers, each reduced to a deterministic case.
#include <gtest/gtest.h>
#include <objbase.h>
#include <strmif.h>

#include "foundation/com_ptr.h"
#include "foundation/sample_time.h"
#include "module/module_entry.h"
#include "stream_pull_load.h"
#include "support/input_pin_double.h"
#include "support/preferred_allocator_double.h"
#include "support/scripted_stream.h"

namespace streampull {

namespace {

// A read queued for a range that starts beyond the stream's end, performed after the
// stream has grown (or another stream was loaded) to cover it: it must not come back as
// a success without its bytes. Found by the soak, where LoadStream replaces the stream
// between a Request and the worker performing it.
TEST(ReadRangeRegression, RangeBeyondTheEndPerformedAfterTheStreamGrew) {
  ScriptedStream stream(5000);
  stream.SetReportedSize(1000);  // the stream is 1000 bytes long when the read is queued
  {
    InputPinDouble parser(InputPinDouble::Pull);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, DllGetClassObject(CLSID_StreamPullFilter, IID_IClassFactory,
                                      reinterpret_cast<void**>(factory.Receive())));
    ComPtr<IStreamPullLoad> load;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IStreamPullLoad,
                                            reinterpret_cast<void**>(load.Receive())));
    ASSERT_EQ(S_OK, load->LoadStream(OLESTR("growing"), &stream, nullptr));
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(S_OK,
              load->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter.Receive())));
    ComPtr<IPin> pin;
    ASSERT_EQ(S_OK, filter->FindPin(OLESTR("Output"), pin.Receive()));
    ASSERT_EQ(S_OK, pin->Connect(&parser, nullptr));
    IAsyncReader* reader = parser.Reader();
    PreferredAllocatorDouble preferred(PreferredAllocatorDouble::Refuse);
    ALLOCATOR_PROPERTIES wanted = {2, 4096, 0, 0};
    ComPtr<IMemAllocator> allocator;
    ASSERT_EQ(S_OK, reader->RequestAllocator(&preferred, &wanted, allocator.Receive()));
    ASSERT_EQ(S_OK, allocator->Commit());

    ComPtr<IMediaSample> first;
    ComPtr<IMediaSample> beyond;
    ASSERT_EQ(S_OK, allocator->GetBuffer(first.Receive(), nullptr, nullptr, 0));
    ASSERT_EQ(S_OK, allocator->GetBuffer(beyond.Receive(), nullptr, nullptr, 0));
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = ByteToTime(100);
    first->SetTime(&start, &stop);
    start = ByteToTime(2000);
    stop = ByteToTime(2100);
    beyond->SetTime(&start, &stop);

    // The worker is held inside the first read while the second is queued.
    stream.HoldReads();
    ASSERT_EQ(S_OK, reader->Request(first.Get(), 1));
    stream.WaitForHeldRead();
    const HRESULT queued = reader->Request(beyond.Get(), 2);
    stream.SetReportedSize(5000);  // the stream grows before the worker gets there
    stream.ReleaseHeldRead();

    IMediaSample* sample = nullptr;
    DWORD_PTR user = 0;
    EXPECT_EQ(S_OK, reader->WaitForNext(INFINITE, &sample, &user));
    EXPECT_EQ(first.Get(), sample);
    if (SUCCEEDED(queued)) {
      const HRESULT status = reader->WaitForNext(INFINITE, &sample, &user);
      EXPECT_EQ(beyond.Get(), sample);
      if (SUCCEEDED(status)) {
        // A success must carry the range's bytes.
        EXPECT_EQ(100, beyond->GetActualDataLength()) << "success without the range's bytes";
        BYTE* bytes = nullptr;
        beyond->GetPointer(&bytes);
        for (LONG i = 0; i < beyond->GetActualDataLength(); ++i) {
          ASSERT_EQ(ScriptedStream::PatternByte(2000 + i), bytes[i]) << "byte " << i;
        }
      }
    }
    first.Reset();
    beyond.Reset();
    allocator->Decommit();
    pin->Disconnect();
    parser.Disconnect();
  }
  EXPECT_EQ(S_OK, DllCanUnloadNow());
  EXPECT_EQ(1, stream.RefCount());
}

}  // namespace

}  // namespace streampull
