// UniqueFile: a C stdio file owned by the holder and closed (fclose) when it goes, the
// one way the tool holds a FILE* it opened. A null UniqueFile owns nothing.
#pragma once

#include <cstdio>
#include <memory>

namespace streampull_tool {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace streampull_tool
