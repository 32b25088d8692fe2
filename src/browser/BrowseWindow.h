#pragma once
// The window of a paged category list: which rows to load around a request so that painting and
// row access rarely reach the media library, and never more than a small, fixed number of paths
// are held. Pure arithmetic; any thread.

#include <cstddef>
#include <cstdint>

// Rows of margin loaded on each side of a request.
inline constexpr uint64_t kBrowseWindowMargin = 32;
// Most rows a window holds.
inline constexpr uint64_t kBrowseWindowMaxRows = 160;
// Rows the painters ask for from the scroll row.
inline constexpr uint64_t kBrowsePaintRows = 64;
// Rows loaded from the top when the scroll row found nothing.
inline constexpr uint64_t kBrowseTopRows = 80;

struct BrowseWindowPlan {
  bool load = false;  // false: nothing to load (no list, past the end, or already covered)
  uint64_t start = 0;
  uint64_t count = 0;
};

// What to load for rows first .. first+count-1 of a list of total rows whose window starts at
// windowStart and holds windowRows paths.
BrowseWindowPlan PlanBrowseWindow(uint64_t total, uint64_t first, uint64_t count,
                                  uint64_t windowStart, size_t windowRows);
