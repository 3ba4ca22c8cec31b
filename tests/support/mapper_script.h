// The scripted results and call log shared by the recording filter mapper doubles.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/mapper_call.h"

namespace streampull {

// Records every call and answers each with a scripted status: the status set for
// that call's position (0-based) if any, else the one set for its method, else S_OK.
// Not thread-safe; one test drives it.
class MapperScript {
 public:
  void FailAt(size_t callIndex, HRESULT hr) { byIndex_[callIndex] = hr; }
  void SetResult(const std::string& method, HRESULT hr) { byMethod_[method] = hr; }
  const std::vector<MapperCall>& Calls() const { return calls_; }
  std::vector<std::string> Methods() const {
    std::vector<std::string> methods;
    for (const MapperCall& call : calls_) methods.push_back(call.method);
    return methods;
  }

  HRESULT Record(const MapperCall& call) {
    size_t index = calls_.size();
    calls_.push_back(call);
    auto atIndex = byIndex_.find(index);
    if (atIndex != byIndex_.end()) return atIndex->second;
    auto forMethod = byMethod_.find(call.method);
    return forMethod != byMethod_.end() ? forMethod->second : S_OK;
  }

 private:
  std::vector<MapperCall> calls_;
  std::map<size_t, HRESULT> byIndex_;
  std::map<std::string, HRESULT> byMethod_;
};

}  // namespace streampull
