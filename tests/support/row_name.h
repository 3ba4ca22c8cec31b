// RowName: names each case of a parameterized test after its row's `name` field, so that
// the test list and a failure both say which row it was:
//   INSTANTIATE_TEST_SUITE_P(Cases, SomeTest, ::testing::ValuesIn(kRows), RowName());
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace streampull {

struct RowName {
  template <typename Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
    return std::string(info.param.name);
  }
};

}  // namespace streampull
