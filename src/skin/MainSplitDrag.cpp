/*
 * Lets the user drag the split edges of the main window's panes and applies the stored result to
 * their rectangles. The hit test names the edge under the pointer, Begin records the press point,
 * the start size and the neighbour's least room, and Update derives a new stored value from them:
 * a width per visual id for west and east, one shared top for north. Update does nothing until
 * Begin has set an edge. All visible north-split panes move as one band, and one pane that cannot
 * grow blocks the drag. Stored values are window pixels while visuals hold design units, so
 * lengths are scaled before the two are combined.
 */
#include "skin/MainSplitDrag.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

#include "foundation/MulDiv.h"
#include "platform/sys/System.h"
#include "skin/SkinLayout.h"
#include "skin/SkinPackage.h"
#include "skin/SkinRuntime.h"
#include "skin/UiScale.h"

namespace {

constexpr std::string_view kMainRole = "main";
constexpr std::string_view kCheckedRoles[] = {"main", "playlist", "lyrics", "eq"};
constexpr int32_t kEdgeReach = 9;        // pixels either side of a west or east edge
constexpr int32_t kBandSlack = 2;        // pixels an upper visual may reach into the band
constexpr int32_t kDefaultBandGap = 12;  // grab zone height above a band with nothing above it
constexpr int32_t kNarrowHalf = 4;
constexpr int32_t kNarrowHalfZone = 6;
constexpr int32_t kHalfZoneMargin = 3;
// A horizontal pin from here up counts as pinned to the right, so 0.995 passes and 0.9 does not.
constexpr float kPinnedFar = 0.99f;
constexpr size_t kMaxReportedId = 128;  // bytes of a skin-supplied id in a report

bool GrowsX(const SkinRoleVisual& v) { return skinlayout::GrowsOn(v, true); }
bool GrowsY(const SkinRoleVisual& v) { return skinlayout::GrowsOn(v, false); }
bool HasArea(const SkinRoleVisual& v) { return v.width > 0 && v.height > 0; }
bool PinnedRight(const SkinRoleVisual& v) { return GrowsX(v) && v.pinX >= kPinnedFar; }
// A stored size moves the left edge of these visuals and leaves the right one in place; other
// split visuals keep their left edge instead.
bool RightAnchored(const SkinRoleVisual& v) { return v.splitWest || PinnedRight(v); }
bool IsPlainVisual(const SkinRoleVisual& v) {
  return v.kind != SkinVisualKind::Separator && v.kind != SkinVisualKind::Window;
}

// The least room left to the neighbouring area.
int32_t PeerMin(const SkinRoleVisual& v, int32_t gap) {
  // A declared peer minimum wins, else half the design gap: a gap of 40 gives 20 before scaling.
  // Without either the result is 1, so the neighbour keeps at least a pixel.
  const int32_t raw = v.splitPeerMin > 0 ? v.splitPeerMin : (gap > 0 ? std::max(1, gap / 2) : 0);
  return raw > 0 ? std::max(1, ScaleForMainWindow(raw)) : 1;
}

// The design distance from the moving edge to the window border on its side. With designW 800, x
// 200 and width 500, a west edge has 200 and an east edge 100; a visual pinned right is measured
// on its left for either edge.
int32_t Gap(const SkinRoleVisual& v, uint8_t edge, int32_t designW) {
  if (edge == kSplitEdgeWest || PinnedRight(v)) return std::max(0, v.x);
  return std::max(0, ClampToInt32(int64_t{designW} - v.x - v.width));
}

// The design margin right of the visual, scaled to the current window width. Both functions that
// apply a stored width use it, so they agree on where the right edge lies.
int32_t RightGap(const SkinRoleVisual& v, int32_t designW, int32_t windowW) {
  return skinlayout::ScaleDesignLength(ClampToInt32(int64_t{designW} - v.width - v.x), designW,
                                       windowW);
}

// With an empty map the design coordinates stand in for pixels unscaled.
RenderRect RectOf(const RectMapFn& map, const SkinRoleVisual& v) {
  if (map) return map(v);
  return {v.x, v.y, ClampToInt32(int64_t{v.x} + v.width), ClampToInt32(int64_t{v.y} + v.height)};
}

// The main role's visuals in paint order.
const std::vector<SkinRoleVisual*>& MainVisuals(SkinRuntime& runtime) {
  return runtime.package->VisualsOfRole(kMainRole);
}

// The id as a report shows it: "?" for none, at most 128 bytes, never a cut character.
std::string_view ReportedId(std::string_view id) {
  if (id.empty()) return "?";
  if (id.size() <= kMaxReportedId) return id;
  // The id is longer than the limit here, so reading id[end] stays in range. A UTF-8 continuation
  // byte there means the cut would split a character, and the end moves back to that character's
  // first byte.
  size_t end = kMaxReportedId;
  while (end > 0 && (static_cast<unsigned char>(id[end]) & 0xC0) == 0x80) --end;
  return id.substr(0, end);
}

void Report(const SkinRoleVisual& v, std::string_view property, int32_t value) {
  zsys::DebugOutput(
      fmt::format("[zlvPlayerSkin] role '{}' enables split but missing {}; using "
                  "design×50% fallback ({}). Prefer declaring it in theme.css.\n",
                  ReportedId(v.id), property, value));
}

int32_t HalfOf(int32_t extent) { return extent > 0 ? std::max(1, extent / 2) : 1; }

}  // namespace

// The result is at least 1, even for a visual without any extent. A pane 300 wide that declares no
// minimum gives 150, which is then scaled for the main window.
int32_t SplitEdgeMinSize(const SkinRoleVisual& v, bool alongX) {
  const int32_t extent = alongX ? v.width : v.height;
  int32_t raw = v.splitMinSize > 0 ? v.splitMinSize : (alongX ? v.minWidth : v.minHeight);
  if (raw <= 0 && extent > 0) raw = std::max(1, extent / 2);
  return raw > 0 ? std::max(1, ScaleForMainWindow(raw)) : 1;
}

void CheckSplitRoleMinSizes(SkinPackage& package) {
  for (const std::string_view role : kCheckedRoles) {
    for (const SkinRoleVisual* v : package.VisualsOfRole(role)) {
      if (!v) continue;
      // A visual gets one report at most from this loop: when its width minimum is missing, the
      // height is not looked at.
      if ((v->splitWest || v->splitEast) && v->minWidth < 1) {
        Report(*v, "min-width", HalfOf(v->width));
      } else if ((v->splitNorth || v->splitSouth) && v->minHeight <= 0) {
        Report(*v, "min-height", HalfOf(v->height));
      }
    }
  }
  // These pairs are checked whether or not their visuals carry split flags; an absent partner or
  // one without width skips the whole pair.
  CheckSplitPairMinWidths(package.FindVisual("playlist.library"),
                          package.FindVisual("playlist.list"));
  CheckSplitPairMinWidths(package.FindVisual("playlist.library2"),
                          package.FindVisual("playlist.library"));
}

void CheckSplitPairMinWidths(const SkinRoleVisual* a, const SkinRoleVisual* b) {
  if (!a || !b || a->width < 1 || b->width < 1) return;
  for (const SkinRoleVisual* v : {a, b}) {
    if (v->minWidth < 1) Report(*v, "min-width", HalfOf(v->width));
  }
}

// Zero can stand for "none" because the stored sizes are kept at 1 or more, by the drag as well as
// by a DPI change.
int32_t LookupSplitSize(const SplitSizeMap& sizes, std::string_view id) {
  const auto it = sizes.find(id);
  return it == sizes.end() ? 0 : it->second;
}

int32_t ScaledVisualLeft(const SplitSizeMap& sizes, const SkinRoleVisual& v, int32_t designW,
                         int32_t windowW) {
  const int32_t s = LookupSplitSize(sizes, v.id);
  if (s > 0 && RightAnchored(v)) {
    // Measured back from the right border: a window of 1000 with a stored size of 300 and a right
    // margin of 20 gives 680. A pane wider than the room left starts at 0.
    const int64_t left = int64_t{windowW} - std::max(1, s) - RightGap(v, designW, windowW);
    return ClampToInt32(std::max<int64_t>(0, left));
  }
  // Without a usable stored size the left edge follows from the origin, taken as a fraction of the
  // design width for a growing visual and of its own width otherwise. With designW 800, x 400,
  // width 100 and origin 0.5, a fixed visual starts at 350, or at 700 in a window of 1600.
  const int32_t base = std::max(1, GrowsX(v) ? std::max(1, designW) : v.width);
  // A NaN or infinite origin counts as 0, since clamping would not remove a NaN and the rounding
  // below needs a finite number.
  const double origin = std::isfinite(v.originX) ? std::clamp<double>(v.originX, 0.0, 1.0) : 0.0;
  const auto shift = static_cast<int64_t>(std::llround(base * origin));
  return MulDiv(ClampToInt32(int64_t{v.x} - shift), windowW, std::max(1, designW));
}

RenderRect ApplySplitSizeToRect(const MainSplitDrag& drag, const SkinRoleVisual& v, RenderRect r,
                                int32_t designW, int32_t windowW) {
  const int32_t s = LookupSplitSize(drag.sizes, v.id);
  if ((v.splitWest || v.splitEast) && s > 0) {
    if (RightAnchored(v)) {
      // The right edge is set first, from the window, because the left edge is derived from it.
      // The stored width is raised to the pane's minimum here, so a size below it cannot shrink
      // the pane further.
      r.right = ClampToInt32(int64_t{windowW} - RightGap(v, designW, windowW));
      const int32_t width = std::max(std::max(1, s), SplitEdgeMinSize(v, true));
      r.left = std::max(0, ClampToInt32(int64_t{r.right} - width));
    } else {
      r.right = ClampToInt32(int64_t{r.left} + std::max(1, s));
    }
  }
  if (v.splitNorth && drag.northTop > 0) {
    r.top = drag.northTop;
    // The bottom only moves when the pane would fall below its minimum height: a top of 500 with a
    // minimum of 80 pushes a bottom of 560 to 580.
    r.bottom =
        std::max(r.bottom, ClampToInt32(int64_t{drag.northTop} + SplitEdgeMinSize(v, false)));
  }
  return r;
}

bool CollectNorthSplitBand(SkinRuntime& runtime, const RectMapFn& map, NorthSplitBand* band) {
  // The band starts with its edges inverted, so the first pane replaces every bound through min
  // and max. A caller must not use the bounds when the result is false.
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  *band = NorthSplitBand{kMax, kMin, kMax, kMin, kMax, kMin, 1, 1, {}};
  if (!runtime.package) return false;
  bool any = false;
  for (const SkinRoleVisual* v : MainVisuals(runtime)) {
    if (!v || !v->splitNorth || !HasArea(*v) || !runtime.IsVisible(v->id)) continue;
    const RenderRect r = RectOf(map, *v);
    if (r.IsEmpty()) continue;
    const int32_t minSize = SplitEdgeMinSize(*v, false);
    const int32_t peer = PeerMin(*v, v->y);
    if (!any) {
      band->id = v->id;
      band->minSize = minSize;
      band->peerMin = peer;
    } else {
      // All panes share one top, so the band takes the strictest minimum of any of them: with 60
      // and 90 it keeps 90.
      band->minSize = std::max(band->minSize, minSize);
      band->peerMin = std::max(band->peerMin, peer);
    }
    any = true;
    band->designTop = std::min(band->designTop, v->y);
    band->designBottom = std::max(band->designBottom, ClampToInt32(int64_t{v->y} + v->height));
    band->left = std::min(band->left, r.left);
    band->right = std::max(band->right, r.right);
    band->top = std::min(band->top, r.top);
    band->bottom = std::max(band->bottom, r.bottom);
  }
  return any && band->left < band->right && band->top < band->bottom;
}

// Expects a band that CollectNorthSplitBand has filled. Moving the band changes the panes above it
// too, so both sides are checked.
bool CanDragNorthSplit(SkinRuntime& runtime, const RectMapFn& map, const NorthSplitBand& band) {
  if (!runtime.package) return false;
  bool any = false;
  for (const SkinRoleVisual* v : MainVisuals(runtime)) {
    if (!v || !v->splitNorth || !HasArea(*v) || !runtime.IsVisible(v->id)) continue;
    if (!GrowsY(*v)) return false;
    any = true;
  }
  if (!any) return false;
  bool kept = false;
  bool flag = false;
  // Held in 64 bits so that subtracting the slack from this starting value cannot overflow.
  int64_t lowest = std::numeric_limits<int32_t>::min();
  for (const SkinRoleVisual* v : MainVisuals(runtime)) {
    // Only visuals that overlap the band horizontally and end at or above its top, give or take
    // the slack, count as lying above it.
    if (!v || v->splitNorth || !IsPlainVisual(*v) || v->width < 1 || v->height < 1 ||
        !runtime.IsVisible(v->id)) {
      continue;
    }
    const RenderRect r = RectOf(map, *v);
    if (r.IsEmpty() || r.right <= band.left || r.left >= band.right ||
        int64_t{r.bottom} > int64_t{band.top} + kBandSlack) {
      continue;
    }
    kept = true;
    // A clearly lower bottom starts a new lowest row and drops the verdict on the earlier one;
    // bottoms within the slack share a row, and all of that row must grow. After 298, a bottom of
    // 300 joins the row, while 301 replaces it.
    if (r.bottom > lowest + kBandSlack) {
      lowest = r.bottom;
      flag = GrowsY(*v);
    } else if (r.bottom >= lowest - kBandSlack) {
      flag = flag && GrowsY(*v);
    }
  }
  // With nothing above the band there is nothing to shrink, so the drag is allowed.
  return !kept || flag;
}

// West and east edges are tried before the north band and win where they cross it. Among
// overlapping panes the first in paint order decides, with its west edge tested before its east
// one.
uint8_t HitTestMainSplitEdge(int32_t x, int32_t y, SkinRuntime& runtime, const RectMapFn& map) {
  if (!runtime.package) return kSplitEdgeNone;
  const int64_t px = x;
  for (const SkinRoleVisual* v : MainVisuals(runtime)) {
    if (!v || !HasArea(*v) || !(v->splitWest || v->splitEast) || !GrowsX(*v) ||
        !runtime.IsVisible(v->id)) {
      continue;
    }
    const RenderRect r = RectOf(map, *v);
    if (r.IsEmpty() || y < r.top || y >= r.bottom) continue;
    if (v->splitWest && std::llabs(px - r.left) <= kEdgeReach) return kSplitEdgeWest;
    if (v->splitEast && std::llabs(px - r.right) <= kEdgeReach) return kSplitEdgeEast;
  }
  NorthSplitBand band;
  if (!CollectNorthSplitBand(runtime, map, &band) || !CanDragNorthSplit(runtime, map, band))
    return kSplitEdgeNone;
  const int64_t c = band.top;
  std::optional<int64_t> g;
  for (const SkinRoleVisual* v : MainVisuals(runtime)) {
    if (!v || v->splitNorth || PinnedRight(*v) || !IsPlainVisual(*v) || !runtime.IsVisible(v->id))
      continue;
    // The design position picks the visuals that belong above the band; the mapped bottom then
    // tells how far down they reach in the window.
    if (int64_t{v->y} + v->height > int64_t{band.designTop} + kBandSlack) continue;
    const int64_t o = RectOf(map, *v).bottom;
    if (o <= c + kBandSlack) g = g ? std::max(*g, o) : o;
  }
  // The grab zone spans the gap between the lowest bottom above and the band's top, or the default
  // height when no bottom lies above that top.
  const int64_t d = (g && *g < c) ? *g : c - kDefaultBandGap;
  if (x < band.left || x >= band.right) return kSplitEdgeNone;
  const int64_t hi = std::max(c, d);
  const int64_t lo = std::min(c, d);
  const int64_t mid = (hi + lo) / 2;
  // A band top of 500 and a neighbour ending at 490 give middle 495 and half 5, widened to 8, so
  // rows 487 to 502 hit. A gap of 6 has half 3, which is too narrow, and gets 6 instead.
  int64_t half = (hi - lo) / 2;
  half = half < kNarrowHalf ? kNarrowHalfZone : half + kHalfZoneMargin;
  return (mid - half <= y && y < mid + half) ? kSplitEdgeNorth : kSplitEdgeNone;
}

bool MainSplitDrag::Begin(uint8_t pressedEdge, int32_t x, int32_t y, SkinRuntime& runtime,
                          const RectMapFn& map, int32_t designW) {
  if (pressedEdge == kSplitEdgeNone || !runtime.package) return false;
  edge = pressedEdge;
  visualId.clear();
  anchor = pressedEdge >= kSplitEdgeNorth ? y : x;
  startSize = 0;
  peerMin = 0;
  if (pressedEdge == kSplitEdgeWest || pressedEdge == kSplitEdgeEast) {
    // Only the row of the press is compared, since the hit test has already matched the column.
    // The first visible growing visual with that edge is taken.
    for (const SkinRoleVisual* v : MainVisuals(runtime)) {
      if (!v || !runtime.IsVisible(v->id) || !GrowsX(*v)) continue;
      if (!(pressedEdge == kSplitEdgeWest ? v->splitWest : v->splitEast)) continue;
      const RenderRect r = RectOf(map, *v);
      if (y < r.top || y >= r.bottom) continue;
      visualId = v->id;
      startSize = r.Width();
      peerMin = PeerMin(*v, Gap(*v, pressedEdge, designW));
      return startSize > 0;
    }
  } else if (pressedEdge == kSplitEdgeNorth) {
    NorthSplitBand band;
    if (CollectNorthSplitBand(runtime, map, &band) && CanDragNorthSplit(runtime, map, band)) {
      visualId = band.id;
      // For the north band the start "size" is the band's top, which Update shifts by the
      // pointer's movement.
      startSize = band.top;
      peerMin = band.peerMin;
      return true;
    }
  }
  edge = kSplitEdgeNone;
  return false;
}

void MainSplitDrag::Update(int32_t x, int32_t y, SkinRuntime& runtime, int32_t designW,
                           int32_t designH, int32_t windowW, int32_t windowH) {
  if (edge == kSplitEdgeNone || !runtime.package) return;
  auto cancel = [this] {
    edge = kSplitEdgeNone;
    visualId.clear();
  };
  if (edge == kSplitEdgeWest || edge == kSplitEdgeEast) {
    // The visual is looked up by id on each move instead of being kept as a pointer, so one that
    // has gone or been hidden ends the drag.
    const SkinRoleVisual* v = runtime.package->FindVisual(visualId);
    if (!v || !runtime.IsVisible(visualId) || !GrowsX(*v)) {
      cancel();
      return;
    }
    const int64_t minPx = SplitEdgeMinSize(*v, true);
    const int64_t peer = peerMin > 0 ? peerMin : PeerMin(*v, Gap(*v, edge, designW));
    // Raising the upper limit to the minimum keeps the clamp's bounds in order in a window too
    // small for both panes; the dragged pane's minimum then wins over the neighbour's room.
    const int64_t maxSize =
        std::max(minPx, int64_t{windowW} - peer - RightGap(*v, designW, windowW));
    // Moving left widens a pane dragged by its west edge: start size 300, press at 500 and pointer
    // at 450 give 350. Measuring from the press, not the last move, keeps rounding or clamping
    // from adding up.
    const int64_t moved = edge == kSplitEdgeWest ? int64_t{anchor} - x : int64_t{x} - anchor;
    const int32_t size = ClampToInt32(std::clamp(startSize + moved, minPx, maxSize));
    if (!visualId.empty() && size > 0) {
      sizes[visualId] = size;
    } else if (const auto it = sizes.find(visualId); it != sizes.end()) {
      sizes.erase(it);
    }
    return;
  }
  if (edge != kSplitEdgeNorth) return;
  bool any = false;
  int64_t minSizeMax = 1;
  // The room fixed at the press is a lower bound; the panes visited below can only raise it.
  int64_t peerMax = std::max(1, peerMin);
  std::optional<int64_t> gapMin;
  std::optional<int64_t> bottomMin;
  for (const SkinRoleVisual* v : MainVisuals(runtime)) {
    if (!v || !v->splitNorth || v->height <= 0 || !runtime.IsVisible(v->id)) continue;
    if (!GrowsY(*v)) {
      cancel();
      return;
    }
    any = true;
    minSizeMax = std::max<int64_t>(minSizeMax, SplitEdgeMinSize(*v, false));
    peerMax = std::max<int64_t>(peerMax, PeerMin(*v, v->y));
    const int64_t gap = int64_t{designH} - v->height - v->y;
    if (gap >= 0) gapMin = gapMin ? std::min(*gapMin, gap) : gap;
    // The pane's design bottom moved by the window's extra height: y 400 and height 180 in a
    // design of 600 end at 880 when the window is 900 high.
    const int64_t bottom = int64_t{v->y} + v->height + windowH - designH;
    if (bottom > 0) bottomMin = bottomMin ? std::min(*bottomMin, bottom) : bottom;
  }
  if (!any) return;
  // The top must leave the largest minimum above the highest of these bottoms: 880 less 60 allows
  // 820. When no pane has a positive bottom, the window height less the smallest design gap takes
  // its place.
  const int64_t maxTop =
      (bottomMin ? *bottomMin : int64_t{windowH} - gapMin.value_or(0)) - minSizeMax;
  const int64_t wanted = std::max(peerMax, int64_t{startSize} + y - anchor);
  // The upper limit is applied after the room above, so in a low window the panes' minimum height
  // wins. A result of 0 reads as no stored top.
  northTop = ClampToInt32(std::max<int64_t>(0, std::min(maxTop, wanted)));
}

void MainSplitDrag::Clear() {
  sizes.clear();
  northTop = 0;
  edge = kSplitEdgeNone;
  visualId.clear();
  anchor = 0;
  startSize = 0;
  peerMin = 0;
}

// An old DPI below 1 is ignored, which also keeps the division from using zero.
void MainSplitDrag::Rescale(int32_t oldDpi, int32_t newDpi) {
  if (oldDpi < 1 || oldDpi == newDpi) return;
  auto length = [&](int32_t& v) {
    // From 96 to 144 DPI a size of 300 becomes 450. The floor of 1 keeps a small size from
    // rounding to 0, which would mean "none"; a north top of 0 stays 0.
    if (v > 0) v = std::max(1, MulDiv(v, newDpi, oldDpi));
  };
  for (auto& [id, size] : sizes) length(size);
  length(northTop);
}
