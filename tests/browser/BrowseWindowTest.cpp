// The window of a paged category: what a request loads around the rows it asks for.

#include "browser/BrowseWindow.h"

#include <gtest/gtest.h>

namespace {

TEST(BrowseWindow, LoadsAMarginAroundTheRequestAndAtMost160Rows) {
  struct Case {
    uint64_t total, first, count, windowStart;
    size_t windowRows;
    bool load;
    uint64_t start, rows;
  };
  const Case cases[] = {
      {10000, 5000, 64, 0, 0, true, 4968, 128},   // the paint request around row 5000
      {10000, 100, 200, 0, 0, true, 100, 160},    // too long with its margins: from the row
      {50, 45, 64, 0, 0, true, 13, 37},           // the end of a short list
      {10000, 10, 1, 0, 0, true, 0, 43},          // the margin stops at row 0
      {10000, 5010, 20, 4968, 128, false, 0, 0},  // covered by the window
      {10000, 5090, 10, 4968, 128, true, 5058, 74},
      {0, 0, 64, 0, 0, false, 0, 0},     // an empty list
      {300, 300, 1, 0, 0, false, 0, 0},  // past the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.total << " " << c.first << "+" << c.count);
    const BrowseWindowPlan plan =
        PlanBrowseWindow(c.total, c.first, c.count, c.windowStart, c.windowRows);
    EXPECT_EQ(plan.load, c.load);
    if (!c.load) continue;
    EXPECT_EQ(plan.start, c.start);
    EXPECT_EQ(plan.count, c.rows);
  }
}

}  // namespace
