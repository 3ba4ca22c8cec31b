// Sha256: incremental SHA-256 of a byte stream, printed as sha256sum prints it.
// OpenSSL's libcrypto on Linux, the Windows CNG (bcrypt) provider on Windows.
// Owns its hashing state; not thread-safe (one instance per stream).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace streampull_tool {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(const void* data, size_t size);
  // Lower-case hex of the digest; the object cannot be updated afterwards.
  std::string FinishHex();

 private:
  struct State;
  std::unique_ptr<State> state;
};

// SHA-256 of a whole file read directly (not through the module), as sha256sum would
// compute it. Throws ToolFailure(kExitFileUnreadable) when the file cannot be read.
std::string Sha256OfFile(const std::string& path, uint64_t* size);

}  // namespace streampull_tool
