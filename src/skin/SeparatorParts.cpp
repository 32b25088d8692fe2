/*
 * Decides which panes lie on either side of a separator bar and how far the bar may move them. A
 * skin can name the panes itself; otherwise the nearest suitable neighbour on each side is found
 * from the design rectangles. The geometry is written once for both directions: alongX selects the
 * axis of movement, and overlap is tested on the other axis. The flexibility check and the clamp
 * take the two lists that resolving the same bar produced. Where a runtime is optional, passing
 * none means visibility is ignored.
 */
#include "skin/SeparatorParts.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "foundation/MulDiv.h"
#include "skin/SkinLayout.h"
#include "skin/SkinPackage.h"
#include "skin/SkinRuntime.h"
#include "skin/UiScale.h"

namespace {

using skinlayout::LayoutBox;

constexpr std::string_view kBeforePart = "before";
constexpr std::string_view kAfterPart = "after";
constexpr std::string_view kIdSeparators = ",;";
constexpr std::string_view kBlanks = " \t\r\n";
constexpr int32_t kEdgeSlack = 2;  // a neighbour may reach this far over the bar's edge
constexpr int32_t kGapSlack = 4;   // overlap or gap allowed beyond the bar's thickness
// Half a pane's size serves as its minimum only from this value up.
constexpr int32_t kMinHalfSize = 2;
// The search order of SeparatorBetween: when several bars match, one from an earlier role wins.
constexpr std::string_view kSeparatorRoles[] = {"playlist", "main", "eq", "lyrics"};

// Ends are 64-bit so that position plus size cannot overflow.
struct Span {
  int64_t start;
  int64_t end;
};

Span AlongAxis(const LayoutBox& r, bool alongX) {
  return alongX ? Span{r.x, int64_t{r.x} + r.w} : Span{r.y, int64_t{r.y} + r.h};
}

// Touching edges do not overlap.
bool Overlap(Span a, Span b) { return a.start < b.end && b.start < a.end; }

// Compares extents across the direction of movement. For a bar moving along x that is the vertical
// extent, so a pane spanning y 0 to 40 misses a bar spanning y 40 to 400.
bool CrossOverlap(const LayoutBox& a, const LayoutBox& b, bool alongX) {
  return Overlap(AlongAxis(a, !alongX), AlongAxis(b, !alongX));
}

// An id that does not resolve and a rectangle without area both come back empty, so callers need a
// single test.
std::optional<LayoutBox> DesignRect(const SkinPackage& package, std::string_view id) {
  LayoutBox r;
  if (!skinlayout::ResolveDesignRect(&package, id, &r) || r.w <= 0 || r.h <= 0) return {};
  return r;
}

// A missing part reads as empty. The view points into the visual's own map and lasts only as long
// as that entry is unchanged.
std::string_view Part(const SkinRoleVisual& v, std::string_view name) {
  const auto it = v.parts.find(std::string(name));
  return it == v.parts.end() ? std::string_view() : std::string_view(it->second);
}

// Narrows the named panes in steps: visible, overlapping the bar across its movement, and facing a
// pane of the other side. On false the lists may still hold some ids, so callers must test the
// result before using them.
bool ExplicitParts(const SkinRoleVisual& s, SkinPackage& package, SeparatorIdList* before,
                   SeparatorIdList* after, SkinRuntime* runtime) {
  const bool alongX = SeparatorAlongX(s);
  *before = ParseSeparatorIdList(Part(s, kBeforePart));
  *after = ParseSeparatorIdList(Part(s, kAfterPart));
  if (runtime) {
    auto hidden = [&](const std::string& id) { return !runtime->IsVisible(id); };
    std::erase_if(*before, hidden);
    std::erase_if(*after, hidden);
  }
  const std::optional<LayoutBox> bar = DesignRect(package, s.id);
  if (!bar) return false;

  std::unordered_map<std::string, std::optional<LayoutBox>> rects;  // first occurrence wins
  // Returns a reference into the map, which stays valid when later look-ups add entries; facesAny
  // holds two of them at once. An unknown id keeps an empty rectangle and is dropped as off the
  // bar.
  auto rectOf = [&](const std::string& id) -> const std::optional<LayoutBox>& {
    const auto [it, added] = rects.try_emplace(id);
    if (added && package.FindVisual(id)) it->second = DesignRect(package, id);
    return it->second;
  };
  auto offTheBar = [&](const std::string& id) {
    const std::optional<LayoutBox>& r = rectOf(id);
    return !r || !CrossOverlap(*r, *bar, alongX);
  };
  // After these two lines each remaining id has a rectangle, which facesAny relies on when it
  // dereferences.
  std::erase_if(*before, offTheBar);
  std::erase_if(*after, offTheBar);

  auto facesAny = [&](const std::string& id, const SeparatorIdList& others) {
    return std::any_of(others.begin(), others.end(), [&](const std::string& other) {
      return CrossOverlap(*rectOf(id), *rectOf(other), alongX);
    });
  };
  // Both sides are tested against the other side as it stands at this point. Panes at y 0 to 100
  // and 100 to 200 before the bar, with one at 0 to 100 after it, lose the second pane, which only
  // touches that one.
  const SeparatorIdList beforeOnBar = *before;
  std::erase_if(*before, [&](const std::string& id) { return !facesAny(id, *after); });
  std::erase_if(*after, [&](const std::string& id) { return !facesAny(id, beforeOnBar); });
  return !before->empty() && !after->empty();
}

// The visibility lookup comes last: most visuals fail the cheap tests first.
bool Qualifies(const SkinRoleVisual& c, const SkinRoleVisual& s, SkinRuntime* runtime) {
  if (c.kind == SkinVisualKind::Separator || c.kind == SkinVisualKind::Window) return false;
  if (c.width < 1 || c.height < 1) return false;
  // A candidate needs a split flag or growth on either axis, so fixed decorations beside the bar
  // are passed over.
  if (!(c.splitWest || c.splitEast || c.splitNorth || c.splitSouth ||
        skinlayout::GrowsOn(c, true) || skinlayout::GrowsOn(c, false))) {
    return false;
  }
  return c.id != s.id && (!runtime || runtime->IsVisible(c.id));
}

bool DetectedParts(const SkinRoleVisual& s, SkinPackage& package, SeparatorIdList* before,
                   SeparatorIdList* after, SkinRuntime* runtime) {
  const bool alongX = SeparatorAlongX(s);
  const std::optional<LayoutBox> bar = DesignRect(package, s.id);
  if (!bar) return false;
  const Span barSpan = AlongAxis(*bar, alongX);
  const SkinRoleVisual* beforeWinner = nullptr;
  const SkinRoleVisual* afterWinner = nullptr;
  LayoutBox beforeRect, afterRect;
  for (const SkinRoleVisual* c : package.VisualsOfRole(package.RoleOfVisual(s.id))) {
    if (!c || !Qualifies(*c, s, runtime)) continue;
    const std::optional<LayoutBox> r = DesignRect(package, c->id);
    if (!r || !CrossOverlap(*r, *bar, alongX)) continue;
    const Span span = AlongAxis(*r, alongX);
    // Takes the nearest pane whose end is at most two pixels past the bar's start. For a bar from
    // 200 to 206, an end of 201 qualifies and beats 195. The strict comparison keeps the first
    // listed pane on a tie.
    if (span.end <= barSpan.start + kEdgeSlack &&
        (!beforeWinner || span.end > AlongAxis(beforeRect, alongX).end)) {
      beforeWinner = c;
      beforeRect = *r;
    }
    if (span.start >= barSpan.end - kEdgeSlack &&
        (!afterWinner || span.start < AlongAxis(afterRect, alongX).start)) {
      afterWinner = c;
      afterRect = *r;
    }
  }
  if (!beforeWinner || !afterWinner) return false;
  // Only the two winners are compared; a second-nearest pane is not tried when they fail to face
  // each other.
  if (!CrossOverlap(beforeRect, afterRect, alongX)) return false;
  const int64_t thickness = std::max<int64_t>(1, barSpan.end - barSpan.start);
  const int64_t gapBefore = barSpan.start - AlongAxis(beforeRect, alongX).end;
  const int64_t gapAfter = AlongAxis(afterRect, alongX).start - barSpan.end;
  for (const int64_t gap : {gapBefore, gapAfter}) {
    // The permitted gap grows with the bar: at thickness 6 a pane may end up to 10 pixels before
    // it, and a gap of 11 rejects the pair.
    if (gap < -kGapSlack || gap > thickness + kGapSlack) return false;
  }
  before->assign(1, beforeWinner->id);
  after->assign(1, afterWinner->id);
  return true;
}

bool Contains(const SeparatorIdList& list, std::string_view id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// The separators of the roles, in role order then paint order, whose sides hold the two ids.
std::string SeparatorBetween(SkinPackage& package, std::string_view beforeId,
                             std::string_view afterId, SkinRuntime* runtime) {
  // Reused for each bar, since ResolveSeparatorParts clears both lists first.
  SeparatorIdList before, after;
  for (const std::string_view role : kSeparatorRoles) {
    for (const SkinRoleVisual* s : package.VisualsOfRole(role)) {
      if (!s || s->kind != SkinVisualKind::Separator) continue;
      if (runtime && !runtime->IsVisible(s->id)) continue;
      if (ResolveSeparatorParts(*s, package, &before, &after, runtime) &&
          Contains(before, beforeId) && Contains(after, afterId)) {
        return s->id;
      }
    }
  }
  return std::string();
}

// A visible equal-share candidate of EqualSharePaneCount: a visible bar along x with an area
// whose parts resolve.
bool ShareableBar(const SkinRoleVisual& v, SkinRuntime& runtime) {
  if (v.kind != SkinVisualKind::Separator || !SeparatorAlongX(v) || v.width <= 0 || v.height <= 0 ||
      !runtime.IsVisible(v.id)) {
    return false;
  }
  SeparatorIdList before, after;
  return ResolveSeparatorParts(v, *runtime.package, &before, &after, &runtime);
}

}  // namespace

// Accepts commas and semicolons, trims blanks and skips empty pieces: "a, b;;c" gives a, b and c.
// Blanks inside an id and repeated ids are kept.
SeparatorIdList ParseSeparatorIdList(std::string_view text) {
  SeparatorIdList ids;
  size_t pos = 0;
  while (pos <= text.size()) {
    const size_t end = std::min(text.find_first_of(kIdSeparators, pos), text.size());
    std::string_view piece = text.substr(pos, end - pos);
    const size_t first = piece.find_first_not_of(kBlanks);
    if (first != std::string_view::npos) {
      piece = piece.substr(first, piece.find_last_not_of(kBlanks) - first + 1);
      ids.emplace_back(piece);
    }
    // Steps past the delimiter; after the last piece this exceeds the text's size and ends the
    // loop.
    pos = end + 1;
  }
  return ids;
}

bool SeparatorAlongX(const SkinRoleVisual& separator) { return !separator.horizontal; }

// Both list pointers are required, and old contents are discarded even when the result is false.
bool ResolveSeparatorParts(const SkinRoleVisual& separator, SkinPackage& package,
                           SeparatorIdList* before, SeparatorIdList* after, SkinRuntime* runtime) {
  before->clear();
  after->clear();
  if (runtime && !runtime->IsVisible(separator.id)) return false;
  // Both sides must be named; a single named side is ignored in favour of detection. Once both are
  // given, a failure does not fall back to detection.
  if (!Part(separator, kBeforePart).empty() && !Part(separator, kAfterPart).empty())
    return ExplicitParts(separator, package, before, after, runtime);
  return DetectedParts(separator, package, before, after, runtime);
}

// Works on the package alone, so hidden bars and panes take part.
std::string SkinPackage::FindSeparatorBetween(std::string_view beforeId, std::string_view afterId) {
  return SeparatorBetween(*this, beforeId, afterId, nullptr);
}

std::string SkinRuntime::FindVisibleSeparatorBetween(std::string_view beforeId,
                                                     std::string_view afterId) {
  // Hidden panes are dropped while resolving, so a hidden id could not match; testing both first
  // avoids the search.
  if (!package || !IsVisible(beforeId) || !IsVisible(afterId)) return std::string();
  return SeparatorBetween(*package, beforeId, afterId, this);
}

bool SeparatorPanesFlexible(const SkinRoleVisual& separator, SkinRuntime& runtime,
                            const SeparatorIdList& before, const SeparatorIdList& after) {
  if (!runtime.package) return false;
  const bool alongX = SeparatorAlongX(separator);
  // One visible pane that cannot grow makes its side rigid. Hidden or unknown panes are passed
  // over, but a side left with none fails too.
  auto sideGrows = [&](const SeparatorIdList& side) {
    bool any = false;
    for (const std::string& id : side) {
      const SkinRoleVisual* v = runtime.package->FindVisual(id);
      if (!v || !runtime.IsVisible(id)) continue;
      if (!skinlayout::GrowsOn(*v, alongX)) return false;
      any = true;
    }
    return any;
  };
  return sideGrows(before) && sideGrows(after);
}

int32_t SplitPaneMinSize(const SkinRoleVisual& visual, bool alongX) {
  const int32_t explicitMin = alongX ? visual.splitHMin : visual.splitMinSize;
  const int32_t styleMin = alongX ? visual.minWidth : visual.minHeight;
  const int32_t size = alongX ? visual.width : visual.height;
  int32_t m = 1;
  // The explicit minimum wins, then the style's, then half the design size. A pane 300 wide with
  // neither gets 150 before scaling; one of size 3 halves to 1, too small to use, and keeps 1.
  if (explicitMin > 0) {
    m = explicitMin;
  } else if (styleMin > 0) {
    m = styleMin;
  } else if (size > 0 && size / 2 >= kMinHalfSize) {
    m = size / 2;
  }
  return std::max(1, ScaleForMainWindow(std::max(1, m)));
}

int32_t ClampSeparatorSize(const SkinRoleVisual& separator, SkinRuntime& runtime,
                           const SeparatorIdList& before, const SeparatorIdList& after,
                           int32_t proposed, int32_t limit) {
  // Each side is held to its largest pane minimum, because the panes of a side are resized
  // together.
  const bool alongX = SeparatorAlongX(separator);
  int32_t minB = 1;
  int32_t minA = 1;
  std::optional<int32_t> start;
  if (runtime.package) {
    for (const std::string& id : before) {
      const SkinRoleVisual* v = runtime.package->FindVisual(id);
      if (!v) continue;
      minB = std::max(minB, SplitPaneMinSize(*v, alongX));
      const int32_t at = alongX ? v->x : v->y;
      start = start ? std::min(*start, at) : at;
    }
    for (const std::string& id : after) {
      if (const SkinRoleVisual* v = runtime.package->FindVisual(id))
        minA = std::max(minA, SplitPaneMinSize(*v, alongX));
    }
  }
  // Without a known pane before the bar there is no origin to measure from, so the limit is not
  // applied.
  if (!start) return std::max(1, proposed);
  const int32_t thickness =
      std::max(1, ScaleForMainWindow(std::max(1, alongX ? separator.width : separator.height)));
  // What remains up to the limit after the bar, the origin and the other side's minimum. At scale
  // 1, with limit 800, thickness 6, start 10, minA 100 and minB 80, the bound is 684. With limit
  // 150 it would be 34, so minB wins and the panes after the bar get less than their minimum.
  const int64_t high =
      std::max<int64_t>(minB, int64_t{limit} - thickness - ScaleForMainWindow(*start) - minA);
  return ClampToInt32(std::min<int64_t>(std::max(proposed, minB), high));
}

// Gives the number of panes in the separator's group, or 0 when it has none. Flagged bars at 100
// and 300 with a plain one at 200 make three bars and so four panes.
int32_t EqualSharePaneCount(SkinRuntime& runtime, const SkinRoleVisual& separator) {
  if (!runtime.package || !separator.splitShare || !SeparatorAlongX(separator)) return 0;
  SeparatorIdList before, after;
  if (!ResolveSeparatorParts(separator, *runtime.package, &before, &after, &runtime)) return 0;
  const std::vector<SkinRoleVisual*>& role =
      runtime.package->VisualsOfRole(runtime.package->RoleOfVisual(separator.id));
  std::vector<const SkinRoleVisual*> group;
  for (const SkinRoleVisual* v : role) {
    if (v && v->splitShare && ShareableBar(*v, runtime)) group.push_back(v);
  }
  if (group.empty()) return 0;
  // The sort serves only to find the outermost flagged bars; the count below goes through the role
  // again to take in plain bars between them.
  std::stable_sort(group.begin(), group.end(),
                   [](const SkinRoleVisual* a, const SkinRoleVisual* b) { return a->x < b->x; });
  const int32_t lo = group.front()->x;
  const int32_t hi = group.back()->x;
  int32_t count = 0;
  for (const SkinRoleVisual* v : role) {
    if (v && (v->splitShare || (lo <= v->x && v->x <= hi)) && ShareableBar(*v, runtime)) ++count;
  }
  return count >= 1 ? count + 1 : 0;
}
