// A filter joined to a graph under a name of 2^31 units or more (made by mapping one chunk
// of memory many times over, with Linux's calls).
#include <gtest/gtest.h>

#include "framework_fixture.h"
#include "support/huge_wide_text.h"
#include "support/test_graph.h"

SP_DEFINE_ALLOCATION_HOOKS()

namespace streampull {

namespace {

typedef FrameworkTest LongNameTest;

// The name is counted whole; when no copy of it can be made (here: refused by the
// allocator) the filter joins unnamed with S_OK, and no exception leaves the call.
TEST_F(LongNameTest, JoinFilterGraphWithANameOf2To31UnitsJoinsUnnamed) {
  HugeWideText huge(size_t{1} << 31, 'n');
  if (huge.Get() == nullptr) GTEST_SKIP() << "no huge text here (see huge_wide_text.h)";
  TestGraph graph;
  TestFilter* filter = TestFilter::Create(0);
  ComPtr<IBaseFilter> held = TestFilter::Hold(filter);
  ASSERT_EQ(held->JoinFilterGraph(&graph, OLESTR("before")), S_OK);

  allocation_hooks::FailAbove(size_t{1} << 30);
  HRESULT status = E_FAIL;
  EXPECT_NO_THROW(status = held->JoinFilterGraph(&graph, huge.Get()));
  allocation_hooks::Reset();
  EXPECT_EQ(status, S_OK);
  EXPECT_EQ(filter->Graph().Get(), &graph);
  FILTER_INFO info;
  ASSERT_EQ(held->QueryFilterInfo(&info), S_OK);
  EXPECT_EQ(info.achName[0], 0) << "unnamed, never a cut name or the old one";
  if (info.pGraph != nullptr) info.pGraph->Release();
  EXPECT_EQ(held->JoinFilterGraph(nullptr, nullptr), S_OK);
}

}  // namespace

}  // namespace streampull
