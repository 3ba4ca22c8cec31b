/*
 * Computes SHA-256 digests incrementally through the platform's library: CNG (bcrypt) on Windows
 * and OpenSSL's EVP interface elsewhere, each kept behind the State struct that the class owns.
 * The constructor opens the hash and throws ToolFailure with kExitModuleFailure when the provider
 * cannot be set up. Update then feeds bytes, and FinishHex finalizes the digest once and renders
 * it as lower-case hex. Sha256OfFile runs these steps in that order over a file read in 1 MiB
 * pieces, and can report the byte count it hashed.
 */
#include "sha256.h"

#include <cstdio>
#include <vector>

#include "exit_codes.h"
#include "host_support.h"

#ifdef _WIN32
#include <windows.h>
// bcrypt.h needs the base types of windows.h.
#include <bcrypt.h>
#else
#include <openssl/evp.h>
#endif

namespace streampull_tool {

#ifdef _WIN32

struct Sha256::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
};

Sha256::Sha256() : state(new State) {
  if (BCryptOpenAlgorithmProvider(&state->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0 ||
      BCryptCreateHash(state->algorithm, &state->hash, nullptr, 0, nullptr, 0, 0) != 0) {
    throw ToolFailure(kExitModuleFailure, "the system's SHA-256 provider is not available");
  }
}

Sha256::~Sha256() {
  // The hash handle is destroyed before the algorithm provider it was created from.
  if (state->hash) BCryptDestroyHash(state->hash);
  if (state->algorithm) BCryptCloseAlgorithmProvider(state->algorithm, 0);
}

void Sha256::Update(const void* data, size_t size) {
  const UCHAR* bytes = static_cast<const UCHAR*>(data);
  while (size > 0) {
    // BCryptHashData takes a ULONG length, so a larger size_t is fed in pieces of at most
    // 0x40000000 bytes; for example, 3 GiB becomes three calls of 1 GiB each.
    ULONG chunk = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
    // BCryptHashData declares its input as a non-const pointer, so const is cast away here.
    BCryptHashData(state->hash, const_cast<UCHAR*>(bytes), chunk, 0);
    bytes += chunk;
    size -= chunk;
  }
}

std::string Sha256::FinishHex() {
  UCHAR digest[32];
  BCryptFinishHash(state->hash, digest, sizeof(digest), 0);
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  // Each byte becomes two hex digits, high nibble first: 0xA7 gives "a7", and the 32 digest bytes
  // give 64 characters.
  for (UCHAR byte : digest) {
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text;
}

#else

struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
};

Sha256::Sha256() : state(new State) {
  state->context = EVP_MD_CTX_new();
  if (!state->context || EVP_DigestInit_ex(state->context, EVP_sha256(), nullptr) != 1) {
    throw ToolFailure(kExitModuleFailure, "OpenSSL's SHA-256 is not available");
  }
}

Sha256::~Sha256() { EVP_MD_CTX_free(state->context); }

void Sha256::Update(const void* data, size_t size) { EVP_DigestUpdate(state->context, data, size); }

std::string Sha256::FinishHex() {
  // EVP_MAX_MD_SIZE fits any digest, and `length` reports how many bytes were written (32 for
  // SHA-256), so the loop below uses only those.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(state->context, digest, &length);
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 15];
  }
  return text;
}
#endif

std::string Sha256OfFile(const std::string& path, uint64_t* size) {
  UniqueFile file = OpenFile(path, "rb");
  if (!file) throw ToolFailure(kExitFileUnreadable, "cannot open " + path + " for reading");
  Sha256 hash;
  // The 1 MiB buffer lives on the heap, not the stack.
  std::vector<unsigned char> buffer(1 << 20);
  uint64_t total = 0;
  size_t got;
  // fread returns 0 both at end of file and on error, which is why ferror is checked after the
  // loop.
  while ((got = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0) {
    hash.Update(buffer.data(), got);
    total += got;
  }
  if (std::ferror(file.get())) throw ToolFailure(kExitFileUnreadable, "read error in " + path);
  // `size` is optional; when it is null, the count is dropped.
  if (size) *size = total;
  return hash.FinishHex();
}

}  // namespace streampull_tool
