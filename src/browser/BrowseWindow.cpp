/*
 * Widens a requested row range by a margin, unless the loaded window already covers it.
 */
#include "browser/BrowseWindow.h"

#include <algorithm>

BrowseWindowPlan PlanBrowseWindow(uint64_t total, uint64_t first, uint64_t count,
                                  uint64_t windowStart, size_t windowRows) {
  BrowseWindowPlan plan;
  if (total == 0 || first >= total) return plan;
  // Subtracting avoids the overflow that first + count could cause with a huge count.
  const uint64_t end = count > total - first ? total : first + count;
  if (windowRows > 0 && first >= windowStart && windowStart + windowRows >= end) return plan;
  plan.load = true;
  // Rows 100 to 163 of 1000 load rows 68 to 195, 128 in all.
  plan.start = first > kBrowseWindowMargin ? first - kBrowseWindowMargin : 0;
  plan.count = std::min(end + kBrowseWindowMargin, total) - plan.start;
  if (plan.count > kBrowseWindowMaxRows) {
    plan.start = first;
    plan.count = std::min(total - first, kBrowseWindowMaxRows);
  }
  return plan;
}
