// SHCreateStreamOnFileEx: a stream over a file. Reads and writes go to the file at the
// stream's own position (pread/pwrite), so clones share the open file but not the
// pointer.
#define _FILE_OFFSET_BITS 64  // 64-bit offsets in 32-bit builds too

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "shlwapi.h"
#include "stream_base.h"

namespace platform {
namespace {

// The open file and its name, shared by a stream and its clones.
struct OpenFile {
  // Starts at 1 for the stream that creates the file; each Clone adds one, and ReleaseFile deletes
  // the record when the count reaches zero.
  std::atomic<ULONG> references{1};
  // Stays -1 until open succeeds, so deleting a record whose open failed closes nothing.
  int descriptor = -1;
  // Holds only the low two access bits. CanRead and CanWrite test them on every read, write and
  // resize.
  DWORD mode = 0;  // the STGM access mode it was opened with
  std::u16string name;
  ~OpenFile() {
    if (descriptor >= 0) close(descriptor);
  }
};

// fetch_sub returns the count before the decrement, so 1 means this was the last reference.
// acq_rel makes the other holders' earlier writes visible before the record is deleted.
void ReleaseFile(OpenFile* file) {
  if (file->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete file;
}

// Any errno not listed maps to E_FAIL. For example, opening a directory for writing gives EISDIR,
// which is reported as access denied.
HRESULT FromErrno(int error) {
  switch (error) {
    case ENOENT:
      return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    case ENOTDIR:
    case ENAMETOOLONG:
      return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    case EEXIST:
      return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
    case EMFILE:
    case ENFILE:
      return HRESULT_FROM_WIN32(ERROR_TOO_MANY_OPEN_FILES);
    case ENOMEM:
      return E_OUTOFMEMORY;
  }
  return E_FAIL;
}

// FILETIME counts 100 ns units since 1601-01-01.
FILETIME ToFileTime(const timespec& time) {
  // The offset between 1601 and the Unix epoch, in 100 ns units. A time of 1 s plus 500 ns gives
  // this offset + 10000000 + 5, split into its low and high 32-bit halves.
  const ULONGLONG kEpochDifference = 116444736000000000ull;
  ULONGLONG ticks = kEpochDifference + static_cast<ULONGLONG>(time.tv_sec) * 10000000ull +
                    static_cast<ULONGLONG>(time.tv_nsec) / 100;
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// READ permits only reads, WRITE only writes, and READWRITE both. SHCreateStreamOnFileEx rejects
// the fourth value of the two bits.
bool CanRead(DWORD mode) { return (mode & 3) != STGM_WRITE; }
bool CanWrite(DWORD mode) { return (mode & 3) != STGM_READ; }

// position_ and positionLock_ come from StreamBase. Each transfer holds the lock throughout, so
// two calls on one stream never interleave their positions, while a clone has its own position and
// lock.
class FileStream final : public StreamBase {
 public:
  FileStream(OpenFile* file, ULONGLONG position) : StreamBase(position), file_(file) {}

  // Loops because pread may return fewer bytes than asked and retries on EINTR. End of file stops
  // with S_OK and a short count. For example, 10 bytes at position 95 of a 100-byte file gives 5
  // bytes, position 100.
  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG count, ULONG* read) override {
    if (read) *read = 0;
    if (!buffer && count) return STG_E_INVALIDPOINTER;
    if (!CanRead(file_->mode)) return STG_E_ACCESSDENIED;
    std::lock_guard<std::mutex> position(positionLock_);
    ULONG done = 0;
    HRESULT hr = S_OK;
    while (done < count) {
      ssize_t got = pread(file_->descriptor, static_cast<BYTE*>(buffer) + done, count - done,
                          static_cast<off_t>(position_ + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) hr = STG_E_READFAULT;
      if (got <= 0) break;  // error or end of file
      done += static_cast<ULONG>(got);
    }
    // The position advances by the bytes moved even when a later pread failed.
    position_ += done;
    if (read) *read = done;
    return hr;
  }

  // A pwrite returning 0 counts as a write fault, so the loop cannot spin forever. Bytes written
  // before a failure still advance the position and are reported.
  HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG count, ULONG* written) override {
    if (written) *written = 0;
    if (!buffer && count) return STG_E_INVALIDPOINTER;
    if (!CanWrite(file_->mode)) return STG_E_ACCESSDENIED;
    std::lock_guard<std::mutex> position(positionLock_);
    ULONG done = 0;
    HRESULT hr = S_OK;
    while (done < count) {
      ssize_t put = pwrite(file_->descriptor, static_cast<const BYTE*>(buffer) + done, count - done,
                           static_cast<off_t>(position_ + done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        hr = put < 0 && errno == ENOSPC ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
        break;
      }
      done += static_cast<ULONG>(put);
    }
    position_ += done;
    if (written) *written = done;
    return hr;
  }

  // The position is left untouched. Sizes above INT64_MAX cannot be expressed as a 64-bit signed
  // off_t.
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER newSize) override {
    if (!CanWrite(file_->mode)) return STG_E_ACCESSDENIED;
    if (newSize.QuadPart > static_cast<ULONGLONG>(INT64_MAX)) return STG_E_INVALIDFUNCTION;
    if (ftruncate(file_->descriptor, static_cast<off_t>(newSize.QuadPart)) != 0) {
      return errno == EFBIG || errno == ENOSPC ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
    }
    return S_OK;
  }

  // FillStat fills the common fields from the name, the current on-disk size and the mode. The
  // three times from fstat are then written over them.
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* statistics, DWORD flags) override {
    struct stat status;
    if (fstat(file_->descriptor, &status) != 0) return FromErrno(errno);
    HRESULT hr = FillStat(statistics, flags, file_->name.c_str(),
                          static_cast<ULONGLONG>(status.st_size), file_->mode);
    if (FAILED(hr)) return hr;
    statistics->mtime = ToFileTime(status.st_mtim);
    statistics->ctime = ToFileTime(status.st_ctim);
    statistics->atime = ToFileTime(status.st_atim);
    return S_OK;
  }

  // The lock gives a consistent position to start the clone at. The reference is added only after
  // allocation succeeded, so a failure leaves the count unchanged. Relaxed ordering suffices
  // because this stream already holds a reference.
  HRESULT STDMETHODCALLTYPE Clone(IStream** copy) override {
    if (!copy) return STG_E_INVALIDPOINTER;
    std::lock_guard<std::mutex> position(positionLock_);
    FileStream* clone = new (std::nothrow) FileStream(file_, position_);
    if (!clone) {
      *copy = nullptr;
      return E_OUTOFMEMORY;
    }
    file_->references.fetch_add(1, std::memory_order_relaxed);
    *copy = clone;
    return S_OK;
  }

 protected:
  ~FileStream() override { ReleaseFile(file_); }

  // Asks the file each time, so changes made through clones or SetSize are seen.
  HRESULT CurrentSize(ULONGLONG* size) override {
    struct stat status;
    if (fstat(file_->descriptor, &status) != 0) return FromErrno(errno);
    *size = static_cast<ULONGLONG>(status.st_size);
    return S_OK;
  }

 private:
  OpenFile* file_;  // one reference, dropped by the destructor
};

}  // namespace
}  // namespace platform

// The attribute argument is ignored, and template streams are refused. *stream is null on every
// failure.
PLATFORM_API HRESULT WINAPI SHCreateStreamOnFileEx(LPCWSTR file, DWORD mode, DWORD, BOOL create,
                                                   IStream* templateStream, IStream** stream) {
  if (!stream) return E_INVALIDARG;
  *stream = nullptr;
  if (!file || templateStream || (mode & 3) == 3) return E_INVALIDARG;

  // With length -1, the count includes the terminating null. So 1 means an empty name and 0 a
  // failed conversion.
  int length = WideCharToMultiByte(CP_ACP, 0, file, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
  std::string path(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, file, -1, &path[0], length, nullptr, nullptr);

  // O_CLOEXEC keeps the descriptor from passing into programs started by exec.
  int flags = O_CLOEXEC;
  switch (mode & 3) {
    case STGM_READ:
      flags |= O_RDONLY;
      break;
    case STGM_WRITE:
      flags |= O_WRONLY;
      break;
    default:
      flags |= O_RDWR;
      break;
  }
  // STGM_CREATE replaces any existing file; `create` alone makes a new file and fails
  // when one is already there; neither opens an existing file only.
  if (mode & STGM_CREATE) {
    if ((mode & 3) == STGM_READ) return E_INVALIDARG;  // cannot truncate read-only
    flags |= O_CREAT | O_TRUNC;
  } else if (create) {
    flags |= O_CREAT | O_EXCL;
  }

  platform::OpenFile* opened = new (std::nothrow) platform::OpenFile;
  if (!opened) return E_OUTOFMEMORY;
  // The 0666 permissions are further narrowed by the process umask when a file is created.
  opened->descriptor = open(path.c_str(), flags, 0666);
  if (opened->descriptor < 0) {
    HRESULT hr = platform::FromErrno(errno);
    delete opened;
    return hr;
  }
  struct stat status;
  // open can succeed on a directory when reading, so it is refused here. A failing fstat is not
  // treated as an error.
  if (fstat(opened->descriptor, &status) == 0 && S_ISDIR(status.st_mode)) {
    delete opened;
    return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
  }
  opened->mode = mode & 3;
  try {
    // The copy can throw, and this C-style entry point must turn that into an HRESULT.
    opened->name.assign(file);
  } catch (const std::bad_alloc&) {
    delete opened;
    return E_OUTOFMEMORY;
  }
  // The new stream takes over the record's single reference and starts at offset 0. If it cannot
  // be allocated, the record is deleted directly.
  platform::FileStream* created = new (std::nothrow) platform::FileStream(opened, 0);
  if (!created) {
    delete opened;
    return E_OUTOFMEMORY;
  }
  *stream = created;
  return S_OK;
}
