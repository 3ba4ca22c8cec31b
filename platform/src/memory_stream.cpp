// SHCreateMemStream: a read/write stream over a private copy of the initial bytes.
// Clones share the bytes (MemoryData, reference counted) and have their own pointers.
#include <cstring>
#include <new>
#include <vector>

#include "shlwapi.h"
#include "stream_base.h"

namespace platform {
namespace {

// The bytes shared by a stream and its clones; owned jointly through `references`.
struct MemoryData {
  std::atomic<ULONG> references{1};
  std::mutex lock;  // guards bytes
  std::vector<BYTE> bytes;
  // bytes.size(), written under `lock` whenever it changes, so that Stat, asked before
  // every positioning by some readers, takes no lock.
  std::atomic<ULONGLONG> size{0};
};

void ReleaseData(MemoryData* data) {
  if (data->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete data;
}

class MemoryStream final : public StreamBase {
 public:
  MemoryStream(MemoryData* data, ULONGLONG position) : StreamBase(position), data_(data) {}

  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG count, ULONG* read) override {
    if (read) *read = 0;
    if (!buffer && count) return STG_E_INVALIDPOINTER;
    std::lock_guard<std::mutex> position(positionLock_);
    std::lock_guard<std::mutex> guard(data_->lock);
    ULONGLONG size = data_->bytes.size();
    ULONG copied = 0;
    if (position_ < size) {
      ULONGLONG left = size - position_;
      copied = left < count ? static_cast<ULONG>(left) : count;
      std::memcpy(buffer, data_->bytes.data() + position_, copied);
      position_ += copied;
    }
    if (read) *read = copied;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG count, ULONG* written) override {
    if (written) *written = 0;
    if (!buffer && count) return STG_E_INVALIDPOINTER;
    if (count == 0) return S_OK;
    std::lock_guard<std::mutex> position(positionLock_);
    std::lock_guard<std::mutex> guard(data_->lock);
    ULONGLONG end = position_ + count;
    if (end > data_->bytes.size()) {
      HRESULT hr = Resize(end);
      if (FAILED(hr)) return hr;
    }
    std::memcpy(data_->bytes.data() + position_, buffer, count);
    position_ = end;
    if (written) *written = count;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER newSize) override {
    std::lock_guard<std::mutex> guard(data_->lock);
    return Resize(newSize.QuadPart);
  }

  HRESULT STDMETHODCALLTYPE Stat(STATSTG* statistics, DWORD flags) override {
    ULONGLONG size;
    CurrentSize(&size);
    // A memory stream has no name: pwcsName stays null.
    return FillStat(statistics, flags, nullptr, size, STGM_READWRITE);
  }

  HRESULT STDMETHODCALLTYPE Clone(IStream** copy) override {
    if (!copy) return STG_E_INVALIDPOINTER;
    std::lock_guard<std::mutex> position(positionLock_);
    MemoryStream* clone = new (std::nothrow) MemoryStream(data_, position_);
    if (!clone) {
      *copy = nullptr;
      return E_OUTOFMEMORY;
    }
    data_->references.fetch_add(1, std::memory_order_relaxed);
    *copy = clone;
    return S_OK;
  }

 protected:
  ~MemoryStream() override { ReleaseData(data_); }

  HRESULT CurrentSize(ULONGLONG* size) override {
    *size = data_->size.load(std::memory_order_acquire);
    return S_OK;
  }

 private:
  // Must be called with data_->lock held. New bytes are zero.
  HRESULT Resize(ULONGLONG size) {
    if (size > data_->bytes.max_size() || size > SIZE_MAX) return STG_E_MEDIUMFULL;
    try {
      data_->bytes.resize(static_cast<size_t>(size));
      data_->size.store(size, std::memory_order_release);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (const std::length_error&) {
      return STG_E_MEDIUMFULL;
    }
    return S_OK;
  }

  MemoryData* data_;  // one reference, dropped by the destructor
};

}  // namespace
}  // namespace platform

PLATFORM_API IStream* WINAPI SHCreateMemStream(const BYTE* initial, UINT size) {
  platform::MemoryData* data = new (std::nothrow) platform::MemoryData;
  if (!data) return nullptr;
  if (initial && size) {
    try {
      data->bytes.assign(initial, initial + size);
      data->size.store(size, std::memory_order_relaxed);
    } catch (const std::bad_alloc&) {
      delete data;
      return nullptr;
    }
  }
  platform::MemoryStream* stream = new (std::nothrow) platform::MemoryStream(data, 0);
  if (!stream) {
    delete data;
    return nullptr;
  }
  return stream;
}
