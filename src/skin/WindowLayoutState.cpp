/*
 * Keeps the dragged pane sizes as three maps that share their keys: the size, and the client width
 * or height it was set at. StorePaneSize and ErasePaneSize keep the maps in step, and
 * GrowthSinceStored uses the remembered extent to tell how far the window has grown since.
 * ScopedLayoutPass hangs a shared cache on the state for the length of a scope.
 */
#include "skin/WindowLayoutState.h"

#include <algorithm>

#include "foundation/MulDiv.h"
#include "skin/SkinRoleVisual.h"
#include "skin/WindowLayoutPass.h"

namespace {

constexpr std::string_view kEqualLastPrefix = "#equal-last:";

template <typename Map>
int32_t Lookup(const Map& map, std::string_view key) {
  // Stored sizes are at least 1, so 0 can stand for a missing key.
  const auto it = map.find(key);
  return it == map.end() ? 0 : it->second;
}

template <typename Map>
void EraseKey(Map& map, std::string_view key) {
  if (const auto it = map.find(key); it != map.end()) map.erase(it);
}

}  // namespace

std::string EqualLastKey(std::string_view role) {
  std::string key(kEqualLastPrefix);
  key.append(role);
  return key;
}

void WindowLayoutState::Reset() {
  paneSizes.clear();
  paneSizeClientWidths.clear();
  paneSizeClientHeights.clear();
  equalGroups.clear();
  dragActive = false;
  dragSeparatorId.clear();
  dragPressCoord = 0;
  dragStartSize = 0;
  dragLimit = 0;
  dragClientWidth = 0;
  dragSpanStart = 0;
  dragSpanEnd = 0;
  dragCurrentSize = 0;
  dragEqualIndex = -1;
}

void WindowLayoutState::Rescale(int32_t oldScale, int32_t newScale) {
  if (oldScale < 1 || oldScale == newScale) return;
  auto length = [&](int32_t& v) {
    // Zero means "none" and stays; a small length must not round down to it. From scale 10000 to
    // 15000 a length of 240 becomes 360.
    if (v > 0) v = std::max(1, MulDiv(v, newScale, oldScale));
  };
  for (auto* map : {&paneSizes, &paneSizeClientWidths, &paneSizeClientHeights}) {
    for (auto& [key, v] : *map) length(v);
  }
  for (auto& [role, group] : equalGroups) {
    for (int32_t& v : group.sizes) length(v);
    length(group.lastAvailable);
  }
  for (int32_t* v : {&dragStartSize, &dragLimit, &dragClientWidth, &dragCurrentSize}) length(*v);
  // Positions, not lengths: they may be negative or round to 0.
  for (int32_t* v : {&dragSpanStart, &dragSpanEnd}) {
    if (*v != 0) *v = MulDiv(*v, newScale, oldScale);
  }
}

int32_t WindowLayoutState::StoredSize(std::string_view key) const { return Lookup(paneSizes, key); }

void WindowLayoutState::StorePaneSize(const std::string& key, int32_t size, bool alongX,
                                      int32_t clientExtent) {
  if (key.empty()) return;
  if (size < 1) {
    ErasePaneSize(key);
    return;
  }
  paneSizes[key] = size;
  // Without a positive extent, one stored earlier under the key remains.
  if (clientExtent > 0) (alongX ? paneSizeClientWidths : paneSizeClientHeights)[key] = clientExtent;
}

void WindowLayoutState::ErasePaneSize(std::string_view key) {
  EraseKey(paneSizes, key);
  EraseKey(paneSizeClientWidths, key);
  EraseKey(paneSizeClientHeights, key);
}

void WindowLayoutState::StoreSplitSizes(std::string_view groupKey,
                                        const std::vector<const SkinRoleVisual*>& separators,
                                        const std::vector<int32_t>& sizes, int32_t clientWidth) {
  if (sizes.empty()) return;
  // Stops before the last size, which has no separator after it and gets its own key below.
  for (size_t i = 0; i + 1 < sizes.size() && i < separators.size(); ++i) {
    const SkinRoleVisual* s = separators[i];
    if (!s || s->id.empty()) continue;
    StorePaneSize(s->id, sizes[i], true, clientWidth);
  }
  StorePaneSize(EqualLastKey(groupKey), sizes.back(), true, clientWidth);
}

int32_t WindowLayoutState::GrowthSinceStored(bool alongX, std::string_view id, int32_t clientExtent,
                                             int32_t designExtent) const {
  const int32_t stored = Lookup(alongX ? paneSizeClientWidths : paneSizeClientHeights, id);
  // Negative when the window shrank: 1200 stored and 1000 now gives -200.
  return ClampToInt32(int64_t{clientExtent} - (stored > 0 ? stored : designExtent));
}

ScopedLayoutPass::ScopedLayoutPass(WindowLayoutState& state) : state_(state) {
  // Only the scope that made the cache removes it, so an inner scope cannot end the outer pass.
  if (state_.passCache) return;
  state_.passCache = std::make_shared<WindowLayoutPassCache>();
  opened_ = true;
}

ScopedLayoutPass::~ScopedLayoutPass() {
  if (opened_) state_.passCache.reset();
}
