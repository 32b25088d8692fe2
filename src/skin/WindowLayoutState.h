#pragma once
// What the window layout keeps between frames: the pane sizes the user dragged separators to,
// the client extents they were set at, the sizes of each role's equal-share separator group, a
// separator drag in progress and the folded library navigation. One per application, reset by
// every skin load; UI thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/Fnv1a.h"

struct SkinRoleVisual;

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
  // Rescales every stored length from one layout scale to another (both × 10000): positive
  // lengths stay at least 1, the drag's span edges keep their sign. Nothing when oldScale is
  // below 1 or equals newScale.
  void Rescale(int32_t oldScale, int32_t newScale);
  // The size stored under a separator id or an "#equal-last:" key; 0 when none.
  int32_t StoredSize(std::string_view key) const;
  // Stores the pane sizes of an equal-share group: the size before each separator under its id
  // and the last pane under "#equal-last:" + groupKey, each with the client width when it is
  // positive. A size below 1 erases its key from the three maps instead.
  void StoreSplitSizes(std::string_view groupKey,
                       const std::vector<const SkinRoleVisual*>& separators,
                       const std::vector<int32_t>& sizes, int32_t clientWidth);
  // How much the client extent grew since the size under id was stored (against the design
  // extent when no client extent was stored with it).
  int32_t GrowthSinceStored(bool alongX, std::string_view id, int32_t clientExtent,
                            int32_t designExtent) const;
  // Stores or (below 1) erases the size under key, with the client extent of its axis.
  void StorePaneSize(const std::string& key, int32_t size, bool alongX, int32_t clientExtent);
  void ErasePaneSize(std::string_view key);
};

// The key of the last pane of a role's equal-share group.
std::string EqualLastKey(std::string_view role);
