// Fuzzes the registry file reader. The input is a registry file without its last line:
// the target appends the checksum line that matches it, so that every input reaches the
// records instead of stopping at the checksum. Any input must be read or refused with a
// reason, never crash the reader; a file that is read must be written back as a file
// that reads again and writes back to the same bytes (the writer's form is a fixed
// point), so nothing the reader accepts is lost or changed by the next write.
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "registry_file_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  platform::AppendRegistryChecksum(&text);
  platform::RegistryTree tree;
  std::string error;
  if (!platform::ParseRegistry(text, &tree, &error)) {
    FUZZ_CHECK(!error.empty());
    return 0;
  }
  const std::string written = platform::SerializeRegistry(tree);
  platform::RegistryTree again;
  FUZZ_CHECK(platform::ParseRegistry(written, &again, &error));
  FUZZ_CHECK(platform::SerializeRegistry(again) == written);
  return 0;
}
