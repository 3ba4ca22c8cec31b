// The I/O engine tests' fixture: a fresh engine over a scripted stream, and the read cases.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "reading/async_io_engine.h"
#include "reading/com_stream_source.h"
#include "support/allocation_hooks.h"
#include "support/fault_free_test.h"
#include "support/recording_sample.h"
#include "support/scripted_stream.h"
#include "support/watched_thread.h"

namespace streampull {

const LONGLONG kSize = 4096;

inline IMediaSample* Context(int tag) {
  return reinterpret_cast<IMediaSample*>(uintptr_t(0x1000 + tag * 16));
}

inline bool HoldsPattern(const BYTE* buffer, LONGLONG position, LONG count) {
  for (LONG i = 0; i < count; ++i) {
    if (buffer[i] != ScriptedStream::PatternByte(static_cast<ULONGLONG>(position + i)))
      return false;
  }
  return true;
}

// A source over the scripted stream, with a fresh engine on top. Members are destroyed
// engine first, then source, then stream. The engine takes every stream for slow, so a
// queued request is started at once, whether or not anyone collects (tests that hold a
// later read, or wait for reads nobody collects, rely on that); how a fast stream's reads
// are started is tested on engines of their own.
class EngineTest : public FaultFreeTest {
 protected:
  EngineTest() { source.SetStream(&stream); }

  struct Collected {
    HRESULT result;
    IMediaSample* context;
    DWORD_PTR user;
    LONG actual;
  };
  Collected Collect(DWORD timeoutMs = INFINITE) {
    Collected c{E_UNEXPECTED, Context(99), 0xDEAD, -7};
    c.result = engine->WaitForNext(timeoutMs, &c.context, &c.user, &c.actual);
    return c;
  }

  ScriptedStream stream{static_cast<size_t>(kSize)};
  ComStreamSource source;
  std::unique_ptr<AsyncIoEngine> engine{new AsyncIoEngine(&source, nullptr, 0)};
};

// One read, queued and synchronous: the queued path applies the end-of-data rule to
// short and refused reads, the synchronous one reports them as S_FALSE.
struct ReadCase {
  const char* name;
  LONGLONG streamSize;
  ULONG readLimit;
  HRESULT streamResult;
  LONGLONG position;
  LONG length;
  HRESULT queued;
  HRESULT sync;
  LONG actual;  // the same for both paths
  HRESULT statResult = S_OK;
  HRESULT seekResult = S_OK;
};

class EngineReadCases : public EngineTest, public ::testing::WithParamInterface<ReadCase> {};

}  // namespace streampull
