// IAsyncReader (Linux stand-in): the pull-mode reading interface that a source filter's
// output pin offers to a downstream parser. Slot order and identifier are the published ones.
#pragma once

#include "strmif.h"

PLATFORM_DEFINE_GUID(IID_IAsyncReader, 0x56a868aa, 0x0ad4, 0x11ce, 0xb0, 0x3a, 0x00, 0x20, 0xaf,
                     0x0b, 0xa7, 0x70);

struct IAsyncReader : IUnknown {
  // Negotiates the allocator whose samples will carry the reads; `properties` is adjusted
  // in place (alignment) and `actual` receives the allocator to use, with one reference.
  virtual HRESULT STDMETHODCALLTYPE RequestAllocator(IMemAllocator* preferred,
                                                     ALLOCATOR_PROPERTIES* properties,
                                                     IMemAllocator** actual) = 0;
  // Queues a read of the byte range carried in the sample's times.
  virtual HRESULT STDMETHODCALLTYPE Request(IMediaSample* sample, DWORD_PTR user) = 0;
  // Hands back the next completed queued read.
  virtual HRESULT STDMETHODCALLTYPE WaitForNext(DWORD timeoutMs, IMediaSample** sample,
                                                DWORD_PTR* user) = 0;
  // Reads the sample's byte range on the caller's thread.
  virtual HRESULT STDMETHODCALLTYPE SyncReadAligned(IMediaSample* sample) = 0;
  // Reads into a plain buffer on the caller's thread.
  virtual HRESULT STDMETHODCALLTYPE SyncRead(LONGLONG position, LONG length, BYTE* buffer) = 0;
  virtual HRESULT STDMETHODCALLTYPE Length(LONGLONG* total, LONGLONG* available) = 0;
  virtual HRESULT STDMETHODCALLTYPE BeginFlush() = 0;
  virtual HRESULT STDMETHODCALLTYPE EndFlush() = 0;

 protected:
  ~IAsyncReader() = default;
};
