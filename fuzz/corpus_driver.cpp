// Runs a fuzz target once on every file of the directories (or files) named on the
// command line, so that the starting inputs serve as a regression test in builds without
// libFuzzer.
#include <dirent.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool RunFile(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::vector<uint8_t> bytes;
  uint8_t chunk[4096];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + got);
  std::fclose(file);
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int inputs = 0;
  for (int i = 1; i < argc; ++i) {
    DIR* directory = opendir(argv[i]);
    if (directory == nullptr) {
      if (!RunFile(argv[i])) {
        std::fprintf(stderr, "cannot read %s\n", argv[i]);
        return 1;
      }
      ++inputs;
      continue;
    }
    while (dirent* entry = readdir(directory)) {
      if (entry->d_name[0] == '.') continue;
      if (RunFile(std::string(argv[i]) + "/" + entry->d_name)) ++inputs;
    }
    closedir(directory);
  }
  std::printf("%d inputs run\n", inputs);
  return inputs > 0 ? 0 : 1;
}
