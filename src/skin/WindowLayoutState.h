#pragma once
// What the window layout keeps between frames: the pane sizes the user dragged separators to,
// the client extents they were set at, the sizes of each role's equal-share separator group, a
// separator drag in progress and the folded library navigation. One per application, reset by
// every skin load; UI thread.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/Fnv1a.h"

struct SkinRoleVisual;
struct WindowLayoutPassCache;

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
  // While a layout pass is open (ScopedLayoutPass): the separator records and placed pane edges
  // of the pass, made once and shared by every rectangle query of it. Null otherwise.
  std::shared_ptr<WindowLayoutPassCache> passCache;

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

// Opens a layout pass for its scope: every rectangle query in it (one frame's layout, one hit
// test) resolves each separator and places each role's panes once instead of once per query.
// Within the scope the skin's visibility, the stored sizes apart from what the layout itself
// stores, and the client size a query names must not change between queries of one size. An
// inner scope inside an open pass does nothing.
class ScopedLayoutPass {
 public:
  explicit ScopedLayoutPass(WindowLayoutState& state);
  ~ScopedLayoutPass();
  ScopedLayoutPass(const ScopedLayoutPass&) = delete;
  ScopedLayoutPass& operator=(const ScopedLayoutPass&) = delete;

 private:
  WindowLayoutState& state_;
  bool opened_ = false;
};

// The key of the last pane of a role's equal-share group.
std::string EqualLastKey(std::string_view role);
