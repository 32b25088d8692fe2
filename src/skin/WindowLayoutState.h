#pragma once
// What the window layout keeps between frames: the pane sizes the user dragged separators to,
// the client extents they were set at, the sizes of each role's equal-share separator group, a
// separator drag in progress and the folded library navigation. One per application, reset by
// every skin load; UI thread.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/Fnv1a.h"

struct EqualShareGroup {
  std::vector<int32_t> sizes;  // one per pane, client pixels
  int32_t lastAvailable = 0;   // the width the sizes were fitted to; 0 when never
};

template <typename T>
using LayoutKeyMap = std::unordered_map<std::string, T, Fnv1aKeyHash, std::equal_to<>>;

struct WindowLayoutState {
  bool libraryNavigationCollapsed = false;
  LayoutKeyMap<int32_t> paneSizes;  // separator id or "#equal-last:" + role -> pane size
  LayoutKeyMap<int32_t> paneSizeClientWidths;
  LayoutKeyMap<int32_t> paneSizeClientHeights;
  LayoutKeyMap<EqualShareGroup> equalGroups;  // by role name
  bool dragActive = false;
  bool dragAlongX = true;
  std::string dragSeparatorId;  // non-empty exactly while a drag runs
  int32_t dragPressCoord = 0;
  int32_t dragStartSize = 0;
  int32_t dragLimit = 0;
  int32_t dragClientWidth = 0;
  int32_t dragSpanStart = 0;
  int32_t dragSpanEnd = 0;
  int32_t dragEqualIndex = -1;
  int32_t dragCurrentSize = 0;

  // Empties the sizes and groups and ends any drag; the folded navigation and the drag axis stay.
  void Reset();
};
