// The module as a host unloads it: a filter whose last reference goes on its own worker
// thread (the stream drops it from inside a read), and a host that frees the module right
// after that, while the worker still runs the module's code. The worker's own reference on
// the module keeps it loaded until the thread has left it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <objbase.h>
#include <strmif.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "foundation/com_ptr.h"
#include "foundation/sample_time.h"
#include "host_module.h"
#include "stream_pull_load.h"
#include "support/recording_sample.h"
#include "support/release_probe_stream.h"

namespace streampull {

namespace {

// TRUE while the module file is loaded in this process.
bool ModuleLoaded() {
  void* handle = dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

// The system's id of the calling thread, and whether the thread of that id still runs.
long SystemThreadId() { return syscall(SYS_gettid); }
bool ThreadRuns(long id) {
  return access(("/proc/self/task/" + std::to_string(id)).c_str(), F_OK) == 0;
}

TEST(ModuleWorkerUnload, HostFreesTheModuleRightAfterTheLastReleaseOnTheWorker) {
  ASSERT_FALSE(ModuleLoaded());
  ReleaseProbeStream stream(1000);
  RecordingSample sample(100);
  std::atomic<bool> filterLetGo{false}, hostUnloaded{false}, hookDone{false};
  std::atomic<long> worker{0};
  {
    LoadedModule module(ModulePath());
    ASSERT_TRUE(module.Complete());
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, module.getClassObject(CLSID_StreamPullFilter, IID_IClassFactory,
                                          reinterpret_cast<void**>(factory.Receive())));
    IBaseFilter* filter = nullptr;
    ASSERT_EQ(S_OK,
              factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter)));
    factory.Reset();
    {
      ComPtr<IStreamPullLoad> load;
      ASSERT_EQ(S_OK, filter->QueryInterface(IID_IStreamPullLoad,
                                             reinterpret_cast<void**>(load.Receive())));
      ASSERT_EQ(S_OK, load->LoadStream(OLESTR("s"), &stream, nullptr));
    }
    ComPtr<IPin> pin;
    ASSERT_EQ(S_OK, filter->FindPin(OLESTR("Output"), pin.Receive()));
    ComPtr<IAsyncReader> reader;
    ASSERT_EQ(S_OK,
              pin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(reader.Receive())));
    pin.Reset();

    // The filter's destruction lets go of the stream, on the worker: there the host is told
    // that everything is released, and the worker goes on only once the host has freed the
    // module. (Its destruction then goes on in the module's code.)
    stream.onLastForeignRelease = [&] {
      worker = SystemThreadId();
      filterLetGo = true;
      while (!hostUnloaded.load()) std::this_thread::yield();
      hookDone = true;
    };
    // The stream drops the filter's last reference from inside the read.
    stream.DoInsideNextCall(ScriptedStream::Call::kRead, [filter] { filter->Release(); });
    REFERENCE_TIME start = ByteToTime(0), stop = ByteToTime(100);
    ASSERT_EQ(S_OK, sample.SetTime(&start, &stop));
    ASSERT_EQ(S_OK, reader->Request(&sample, 1));
    reader.Reset();  // the filter's last reference is now the one the stream drops

    while (!filterLetGo.load()) std::this_thread::yield();
    // The host's own reference goes now (LoadedModule frees the module).
  }
  hostUnloaded = true;
  // The worker finishes the filter's destruction in the module's code (which must still be
  // there), leaves the module and drops its reference: the module goes with the thread.
  while (!hookDone.load()) std::this_thread::yield();
  while (ThreadRuns(worker.load())) std::this_thread::yield();
  EXPECT_FALSE(ModuleLoaded());
  EXPECT_EQ(1, stream.RefCount());
  EXPECT_EQ(1, stream.ReadCalls());
  BYTE* buffer = nullptr;
  ASSERT_EQ(S_OK, sample.GetPointer(&buffer));
  EXPECT_EQ(ScriptedStream::PatternByte(99), buffer[99]);
}

}  // namespace

}  // namespace streampull
