/*
 * Turns the design coordinates of a package's visuals into pixel rectangles for a given window
 * size. Compute climbs from a visual through its parents to the top, then ResolveFlexRect places
 * each child inside its parent's pixel box on the way back, giving surplus space to growing
 * visuals. Decorations with fit bounds are instead wrapped around the visuals they name.
 * ResolveDesignRect follows the same parent chain in design units, without scaling or growth.
 * Visual lists hold pointers into package->visuals, so that map must not change while a list is in
 * use.
 */
#include "skin/SkinLayout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

#include "foundation/MulDiv.h"
#include "skin/SkinPackage.h"
#include "skin/UiScale.h"

namespace skinlayout {

namespace {

constexpr std::string_view kWindowSuffix = ".window";
constexpr uint8_t kFlexGrow = 2;
constexpr int32_t kMinFlexGroup = 1;
constexpr int32_t kMaxFlexGroup = 10;
// Also sizes FitMemo: depths 0 to 9 need ten boxes and ten bits of its 32-bit mask, so this cannot
// be raised past 31 without widening the mask.
constexpr int kMaxComputeDepth = 9;
constexpr int kMaxDesignDepth = 16;
constexpr size_t kLinearTrackLookup = 16;

bool IsSeparator(const SkinRoleVisual& v) { return v.kind == SkinVisualKind::Separator; }

bool IsWindowId(std::string_view id) { return id.ends_with(kWindowSuffix); }

// ParentVisualId(q) == parent for a visual of the package, cheapest test first: the layout asks
// it of every visual for every growing one.
bool IsChildOf(const SkinRoleVisual& q, std::string_view parent) {
  return !parent.empty() && q.parent == parent && q.id != parent && !IsWindowId(q.id);
}

// A pin or origin fraction; what is not a number counts as 0.
double Fraction(float f) { return std::isfinite(f) ? std::clamp<double>(f, 0.0, 1.0) : 0.0; }

// round(length × fraction) for a non-negative length.
int64_t RoundedShare(int64_t length, float fraction) {
  // Adding 0.5 before the cast rounds halves up, which holds only for non-negative lengths: 5 x
  // 0.5 gives 3.
  return static_cast<int64_t>(static_cast<double>(length) * Fraction(fraction) + 0.5);
}

int32_t Coordinate(const SkinRoleVisual& v, bool horizontal) { return horizontal ? v.x : v.y; }

void SortByCoordinate(VisualList* list, bool horizontal) {
  std::sort(list->begin(), list->end(),
            [horizontal](const SkinRoleVisual* a, const SkinRoleVisual* b) {
              const int32_t ca = Coordinate(*a, horizontal);
              const int32_t cb = Coordinate(*b, horizontal);
              if (ca != cb) return ca < cb;
              // The id settles equal coordinates, so the order, and with it each visual's share,
              // does not depend on how std::sort treats ties.
              return a->id < b->id;
            });
}

// Index of the first track (horizontal) or member (vertical) that holds v's id; 0 when none.
size_t PlaceOf(const SkinRoleVisual& v, const VisualList& members,
               const std::vector<FlexTrack>& tracks, bool horizontal) {
  if (horizontal) {
    for (size_t i = 0; i < tracks.size(); ++i) {
      for (const SkinRoleVisual* m : tracks[i].members) {
        if (m->id == v.id) return i;
      }
    }
    return 0;
  }
  for (size_t i = 0; i < members.size(); ++i) {
    if (members[i] && members[i]->id == v.id) return i;
  }
  return 0;
}

// One top-level ComputeVisualRect: the sizes, and the rectangles of fitted visuals by visual and
// depth, so decorations that fit each other cost one computation per visual and depth.
struct FitMemo {
  std::array<LayoutBox, kMaxComputeDepth + 1> boxes;
  uint32_t known = 0;  // bit d: boxes[d] is computed
};

// What stays the same through one top-level computation, plus its memo. The memo keys are
// addresses of visuals in the package's map.
struct ComputePass {
  const SkinPackage* package;
  int32_t designW, designH, windowW, windowH;
  std::unordered_map<const SkinRoleVisual*, FitMemo> fitted;
};

// A growing visual's place in its flex group on one axis: the number of shares (tracks across,
// members down) and its index among them.
struct FlexPlace {
  int32_t count = 1;
  int64_t index = 0;

  // The division comes before the multiplication so that offsets use the same whole-pixel share as
  // the widths in ResolveFlexRect. Design 800, window 1000 and 3 shares give 66 each, so index 2
  // moves by 132; the 2 pixels left over are not handed out.
  int32_t Offset(int32_t designSize, int32_t windowSize) const {
    const int64_t extra = int64_t{windowSize} - std::max(1, designSize);
    return ClampToInt32(index * (extra / std::max(1, count)));
  }
};

// Across, members that share a track share one place; down, each member is a place of its own. A
// visual not found in its group gets index 0.
FlexPlace FlexShares(const SkinPackage* package, std::string_view parent, const SkinRoleVisual& v,
                     bool horizontal) {
  VisualList group;
  skinlayout::CollectFlexGrowGroupSorted(package, parent, v, horizontal, &group);
  FlexPlace place;
  if (!horizontal) {
    place.count = std::max<int32_t>(1, static_cast<int32_t>(group.size()));
    place.index = static_cast<int64_t>(PlaceOf(v, group, {}, false));
    return place;
  }
  std::vector<FlexTrack> tracks;
  skinlayout::BuildFlexTracks(group, true, &tracks);
  place.count = std::max<int32_t>(1, static_cast<int32_t>(tracks.size()));
  place.index = static_cast<int64_t>(PlaceOf(v, group, tracks, true));
  return place;
}

LayoutBox DesignBox(const SkinRoleVisual& v) {
  return {v.x, v.y, std::max(1, v.width), std::max(1, v.height)};
}

// Declared ahead because FitUnion and Compute call each other.
LayoutBox Compute(ComputePass& pass, const SkinRoleVisual& v, int depth);

// The union of a decoration's fitted visuals with its padding; false when none has an area.
bool FitUnion(ComputePass& pass, const SkinRoleVisual& v, int depth, LayoutBox* out) {
  int64_t left = 0, top = 0, right = 0, bottom = 0;
  bool any = false;
  const int next = depth + 1;
  for (const std::string& id : v.fitBounds) {
    if (id.empty() || id == v.id) continue;
    const auto it = pass.package->visuals.find(id);
    if (it == pass.package->visuals.end()) continue;
    const SkinRoleVisual* target = &it->second;
    LayoutBox r;
    // The depth is part of the key because a visual computed nearer the depth limit may be cut off
    // earlier and get another rectangle.
    if (const auto hit = pass.fitted.find(target);
        hit != pass.fitted.end() && (hit->second.known >> next & 1u)) {
      r = hit->second.boxes[next];
    } else {
      r = Compute(pass, *target, next);
      // Looked up anew after the recursion, which may have added entries and so invalidated the
      // iterator from the search above.
      FitMemo& memo = pass.fitted[target];
      memo.boxes[next] = r;
      memo.known |= 1u << next;
    }
    if (r.w <= 0 || r.h <= 0) continue;
    const int64_t l = r.x, t = r.y, rr = int64_t{r.x} + r.w, b = int64_t{r.y} + r.h;
    if (!any) {
      left = l, top = t, right = rr, bottom = b;
      any = true;
    } else {
      left = std::min(left, l), top = std::min(top, t);
      right = std::max(right, rr), bottom = std::max(bottom, b);
    }
  }
  if (!any) return false;
  // fitPadding runs top, right, bottom, left; negative values count as 0.
  const int64_t padTop = std::max(0, v.fitPadding[0]);
  const int64_t padRight = std::max(0, v.fitPadding[1]);
  const int64_t padBottom = std::max(0, v.fitPadding[2]);
  const int64_t padLeft = std::max(0, v.fitPadding[3]);
  out->x = ClampToInt32(left - padLeft);
  out->y = ClampToInt32(top - padTop);
  // Measured from the unpadded left edge. Edges 10 and 50 with paddings 4 left and 6 right give x
  // 6 and width 50.
  out->w = ClampToInt32(std::max<int64_t>(1, right + padLeft + padRight - left));
  out->h = ClampToInt32(std::max<int64_t>(1, bottom + padTop + padBottom - top));
  return true;
}

// The first rule that applies wins: fit bounds, parent, window, plain design box. A decoration
// whose fit finds nothing goes on to the next rules, as does a visual whose parent is not in the
// package.
LayoutBox Compute(ComputePass& pass, const SkinRoleVisual& v, int depth) {
  // This limit also ends loops, whether of parents or of decorations that fit each other.
  if (depth >= kMaxComputeDepth) return DesignBox(v);
  if (pass.package) {
    LayoutBox fit;
    if (v.kind == SkinVisualKind::Decoration && !v.fitBounds.empty() &&
        FitUnion(pass, v, depth, &fit)) {
      return fit;
    }
    const std::string_view parentId = ParentIdOfVisual(v);
    if (!parentId.empty()) {
      if (const auto it = pass.package->visuals.find(parentId); it != pass.package->visuals.end()) {
        const SkinRoleVisual& parent = it->second;
        // The parent's pixel box has to be known first, since the child's place is worked out
        // relative to it.
        const LayoutBox r = Compute(pass, parent, depth + 1);
        const LayoutBox local =
            ResolveFlexRect(pass.package, parentId, v, std::max(1, parent.width),
                            std::max(1, parent.height), std::max(1, r.w), std::max(1, r.h));
        return {ClampToInt32(int64_t{r.x} + local.x), ClampToInt32(int64_t{r.y} + local.y),
                std::max(1, local.w), std::max(1, local.h)};
      }
    }
  }
  // A window scales with the ratio of window to design size and starts at 0,0. A width of 400 in a
  // design of 800 becomes 600 in a window of 1200.
  if (IsWindowId(v.id)) {
    return {0, 0,
            std::max(1, MulDiv(std::max(1, v.width), pass.windowW, std::max(1, pass.designW))),
            std::max(1, MulDiv(std::max(1, v.height), pass.windowH, std::max(1, pass.designH)))};
  }
  return DesignBox(v);
}

}  // namespace

int32_t UiScaled(int32_t v) { return ScaleForWindow(v, 0); }

// A window at least as large as the UI-scaled design only gets the UI scale, so lengths do not
// stretch with it. A smaller one shrinks them in proportion: length 100, design 800, window 400
// gives 50.
int32_t ScaleDesignLength(int32_t length, int32_t designSize, int32_t windowSize) {
  if (length < 1) return 0;
  const int32_t d = std::max(1, designSize);
  const int32_t w = std::max(1, windowSize);
  if (w >= std::max(1, UiScaled(d))) return UiScaled(length);
  return MulDiv(length, w, d);
}

int32_t ClampFlexGroup(int32_t n) { return std::clamp(n, kMinFlexGroup, kMaxFlexGroup); }

bool GrowsOn(const SkinRoleVisual& visual, bool horizontal) {
  return (horizontal ? visual.flexX : visual.flexY) == kFlexGrow;
}

// The result is never empty: v stands in for a missing package, parent or group. Otherwise v is
// listed only if it passes the same tests as its siblings.
void CollectFlexGrowGroupSorted(const SkinPackage* package, std::string_view parent,
                                const SkinRoleVisual& v, bool horizontal, VisualList* out) {
  out->clear();
  if (!package || parent.empty()) {
    out->push_back(&v);
    return;
  }
  // Both sides are clamped before comparing, so group numbers 0 and 1 mean the same group.
  const int32_t group = ClampFlexGroup(horizontal ? v.flexGroupX : v.flexGroupY);
  for (const auto& [id, q] : package->visuals) {
    if (!GrowsOn(q, horizontal) || IsSeparator(q) || !IsChildOf(q, parent)) continue;
    if (ClampFlexGroup(horizontal ? q.flexGroupX : q.flexGroupY) != group) continue;
    out->push_back(&q);
  }
  if (out->empty()) {
    out->push_back(&v);
    return;
  }
  SortByCoordinate(out, horizontal);
}

// Takes growing children of every flex group, appends without clearing the list and leaves it
// unsorted, so the caller has to pass an empty list and sort it.
void CollectAllFlexGrowPeersUnderParent(const SkinPackage* package, std::string_view parent,
                                        bool horizontal, VisualList* out) {
  if (!package) return;
  for (const auto& [id, q] : package->visuals) {
    if (GrowsOn(q, horizontal) && !IsSeparator(q) && IsChildOf(q, parent)) out->push_back(&q);
  }
}

void BuildFlexTracks(const VisualList& members, bool horizontal, std::vector<FlexTrack>* out) {
  out->clear();
  // Groups are small: a scan of the tracks beats a map until there are many.
  std::unordered_map<std::string, size_t> index;
  const bool useIndex = members.size() > kLinearTrackLookup;
  std::string key;
  for (const SkinRoleVisual* m : members) {
    if (!m) continue;
    key.clear();
    // Visuals growing on both axes share a track when their group on the other axis matches;
    // others get a track each. Across, two such visuals with flexGroupY 1 at x 10 and 200 plus one
    // growing only across at x 300 make two tracks, at 10 and 300.
    if (m->flexX == kFlexGrow && m->flexY == kFlexGrow) {
      key.append(horizontal ? "gy:" : "gx:");
      key.append(std::to_string(ClampFlexGroup(horizontal ? m->flexGroupY : m->flexGroupX)));
    } else {
      key.append("id:").append(m->id);
    }
    const int32_t c = Coordinate(*m, horizontal);
    size_t at = out->size();
    if (useIndex) {
      // emplace returns the stored index for a known key and the next free one for a new key, so
      // at equal to the size means a new track in both lookups.
      at = index.emplace(key, out->size()).first->second;
    } else {
      for (size_t i = 0; i < out->size(); ++i) {
        if ((*out)[i].key == key) {
          at = i;
          break;
        }
      }
    }
    if (at == out->size()) {
      out->push_back(FlexTrack{key, c, {m}});
    } else {
      FlexTrack& track = (*out)[at];
      track.members.push_back(m);
      track.coordinate = std::min(track.coordinate, c);
    }
  }
  // Sorting must come last, since the indexes used above refer to the unsorted order.
  std::sort(out->begin(), out->end(), [](const FlexTrack& a, const FlexTrack& b) {
    if (a.coordinate != b.coordinate) return a.coordinate < b.coordinate;
    return a.key < b.key;
  });
}

int32_t FlexTrackCount(const SkinPackage* package, std::string_view parent, const SkinRoleVisual& v,
                       bool horizontal) {
  // A visual that does not grow has 0 tracks, while a growing one without package or parent counts
  // as the only one.
  if (IsSeparator(v) || !GrowsOn(v, horizontal)) return 0;
  if (!package || parent.empty()) return 1;
  return FlexShares(package, parent, v, horizontal).count;
}

int32_t FlexTrackOffset(const SkinPackage* package, std::string_view parent,
                        const SkinRoleVisual& v, bool horizontal, int32_t designSize,
                        int32_t windowSize) {
  if (!GrowsOn(v, horizontal)) return 0;
  return FlexShares(package, parent, v, horizontal).Offset(designSize, windowSize);
}

// Moves a fixed visual right by one share for each growing track that starts left of it, over all
// flex groups. Design 800, window 1000 and tracks at 0 and 400 give shares of 100, so a visual at
// x 300 moves by 100.
int32_t FlexShiftBeforeVisual(const SkinPackage* package, std::string_view parent,
                              const SkinRoleVisual& v, int32_t designWidth, int32_t windowWidth) {
  if (IsSeparator(v) || GrowsOn(v, true) || !package || parent.empty()) return 0;
  VisualList peers;
  CollectAllFlexGrowPeersUnderParent(package, parent, true, &peers);
  if (peers.empty()) return 0;
  SortByCoordinate(&peers, true);
  std::vector<FlexTrack> tracks;
  BuildFlexTracks(peers, true, &tracks);
  int64_t before = 0;
  for (const FlexTrack& t : tracks) {
    if (t.coordinate < v.x) ++before;
  }
  const int64_t extra = int64_t{windowWidth} - std::max(1, designWidth);
  return ClampToInt32(before * (extra / std::max<int64_t>(1, tracks.size())));
}

// Each axis is settled on its own. A parent smaller than its target size shrinks position and size
// in proportion and ignores growth; otherwise sizes are kept and the surplus goes to the growing
// visuals.
LayoutBox ResolveFlexRect(const SkinPackage* package, std::string_view parent,
                          const SkinRoleVisual& v, int32_t parentDesignW, int32_t parentDesignH,
                          int32_t parentPixelW, int32_t parentPixelH) {
  const int32_t dw = std::max(1, parentDesignW);
  const int32_t dh = std::max(1, parentDesignH);
  const int32_t pw = std::max(1, parentPixelW);
  const int32_t ph = std::max(1, parentPixelH);
  // The UI scale is applied only to direct children of a window; deeper levels compare their
  // design units with the parent's pixels as they are.
  const bool root = IsWindowId(parent);
  const int32_t tw = root ? std::max(1, UiScaled(dw)) : dw;
  const int32_t th = root ? std::max(1, UiScaled(dh)) : dh;

  int64_t x0 = v.x;
  if (pw < tw) {
    x0 = MulDiv(v.x, pw, dw);
  } else if (root) {
    x0 = UiScaled(v.x);
  }
  int64_t y0 = v.y;
  if (ph < th) {
    y0 = MulDiv(v.y, ph, dh);
  } else if (root) {
    y0 = UiScaled(v.y);
  }

  const bool growX = GrowsOn(v, true) && !IsSeparator(v);
  const bool growY = GrowsOn(v, false) && !IsSeparator(v);
  const int32_t vw = std::max(0, v.width);
  const int32_t vh = std::max(0, v.height);

  int64_t w;
  if (pw < tw) {
    // With design width 800 and 400 pixels, x 100 becomes 50 and width 200 becomes 100.
    w = std::max(1, MulDiv(vw, pw, dw));
  } else if (!growX) {
    w = root ? std::max(1, UiScaled(vw)) : std::max(1, v.width);
    x0 += FlexShiftBeforeVisual(package, parent, v, root ? tw : dw, pw);
  } else {
    const FlexPlace place = FlexShares(package, parent, v, true);
    const int64_t base = root ? std::max(1, UiScaled(vw)) : v.width;
    // Width 200 in a parent of design width 800 and 1000 pixels with two tracks grows to 300, and
    // the second track starts 100 further right, so neighbours neither overlap nor drift apart.
    w = std::max<int64_t>(1, base + (int64_t{pw} - (root ? tw : dw)) / place.count);
    x0 += place.Offset(root ? tw : dw, pw);
  }

  int64_t h;
  if (ph < th) {
    h = std::max(1, MulDiv(vh, ph, dh));
  } else if (!growY) {
    // Unlike across, a fixed visual is not moved down by growing ones above it.
    h = root ? std::max(1, UiScaled(vh)) : std::max(1, v.height);
  } else {
    const FlexPlace place = FlexShares(package, parent, v, false);
    const int64_t base = root ? std::max(1, UiScaled(vh)) : v.height;
    h = std::max<int64_t>(1, base + (int64_t{ph} - (root ? th : dh)) / place.count);
    y0 += place.Offset(root ? th : dh, ph);
  }

  const int32_t w1 = ClampToInt32(std::max<int64_t>(1, w));
  const int32_t h1 = ClampToInt32(std::max<int64_t>(1, h));
  // The pin picks a point in the parent and the origin the point of the visual laid on it, so the
  // origin needs the final size. Parent 400, width 100, pin 1, origin 1 and x0 -10 give x 290.
  const int64_t x = RoundedShare(pw, v.pinX) + x0 - RoundedShare(w1, v.originX);
  const int64_t y = RoundedShare(ph, v.pinY) + y0 - RoundedShare(h1, v.originY);
  return {ClampToInt32(x), ClampToInt32(y), w1, h1};
}

// A parent loop runs into the depth limit and fails the whole call, leaving out untouched. A
// visual whose parent is not in the package counts as top-level, and its pin and origin are not
// applied.
bool ResolveDesignRect(const SkinPackage* package, std::string_view visualId, LayoutBox* out,
                       int depth) {
  if (!package || depth > kMaxDesignDepth || visualId.empty()) return false;
  const auto it = package->visuals.find(visualId);
  if (it == package->visuals.end()) return false;
  const SkinRoleVisual& v = it->second;
  const int32_t w = std::max(1, v.width);
  const int32_t h = std::max(1, v.height);
  const std::string_view parentId = ParentIdOfVisual(v);
  if (!parentId.empty() && package->visuals.find(parentId) != package->visuals.end()) {
    LayoutBox p;
    if (!ResolveDesignRect(package, parentId, &p, depth + 1)) return false;
    const int64_t x = int64_t{p.x} + RoundedShare(p.w, v.pinX) + v.x - RoundedShare(w, v.originX);
    const int64_t y = int64_t{p.y} + RoundedShare(p.h, v.pinY) + v.y - RoundedShare(h, v.originY);
    *out = {ClampToInt32(x), ClampToInt32(y), w, h};
    return true;
  }
  *out = {v.x, v.y, w, h};
  return true;
}

// The memo lives for this call only, so changes to the package show in the next one. A negative
// depth becomes 0; from 9 on the plain design box comes back.
LayoutBox ComputeVisualRect(const SkinPackage* package, const SkinRoleVisual& v, int32_t designW,
                            int32_t designH, int32_t windowW, int32_t windowH, int depth) {
  ComputePass pass{package, designW, designH, windowW, windowH, {}};
  return Compute(pass, v, std::max(0, depth));
}

}  // namespace skinlayout
