/*
 * Turns mouse positions into pane sizes. A press picks the topmost bar, checks that the panes on
 * both sides can grow, and stores the starting geometry in the WindowLayoutState. Each move works
 * out the size afresh from that geometry, and the release clears the drag but not the stored
 * sizes. The bar is remembered by id and its panes are resolved again on every move, so a change
 * of visibility during a drag takes effect. Bars in an equal-share group also shift two
 * neighbouring group sizes whose sum stays the same.
 */
#include "skin/SeparatorDrag.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

#include "foundation/MulDiv.h"
#include "skin/SeparatorParts.h"
#include "skin/SkinLayout.h"
#include "skin/SkinPackage.h"
#include "skin/SkinRuntime.h"
#include "skin/UiScale.h"
#include "skin/WindowLayoutState.h"

namespace {

constexpr std::string_view kLibrary = "playlist.library";
constexpr std::string_view kLibraryButtons[] = {"playlist.lib_new", "playlist.lib_del"};
// The roles searched for descendants in CollectSeparatorDragVisuals; a child in another role is
// not reported.
constexpr std::string_view kDragRoles[] = {"main", "playlist", "eq", "lyrics"};

bool HasArea(const SkinRoleVisual& v) { return v.width > 0 && v.height > 0; }

bool Contains(const std::vector<std::string>& list, std::string_view id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// The first listed pane that exists and is visible stands for its whole side: Begin measures it,
// and the drag's size is its size. Null when there is none. The runtime must have a package.
const SkinRoleVisual* FirstPane(SkinRuntime& runtime, const SeparatorIdList& ids) {
  for (const std::string& id : ids) {
    const SkinRoleVisual* v = runtime.package->FindVisual(id);
    if (v && runtime.IsVisible(id)) return v;
  }
  return nullptr;
}

// A visible separator bar whose sides resolve (with an area when asked); known has been found to
// resolve already.
bool ResolvedBar(SkinRuntime& runtime, const SkinRoleVisual* v, bool needArea,
                 const SkinRoleVisual* known = nullptr) {
  if (!v || v->kind != SkinVisualKind::Separator || (needArea && !HasArea(*v)) ||
      !runtime.IsVisible(v->id)) {
    return false;
  }
  // Saves only the resolving; the checks above apply to known as well.
  if (v == known) return true;
  SeparatorIdList before, after;
  return ResolveSeparatorParts(*v, *runtime.package, &before, &after, &runtime);
}

// The role's visible flagged separators along x whose sides resolve, sorted by x.
std::vector<const SkinRoleVisual*> FlaggedBars(SkinRuntime& runtime, std::string_view role,
                                               bool needArea,
                                               const SkinRoleVisual* known = nullptr) {
  std::vector<const SkinRoleVisual*> bars;
  for (const SkinRoleVisual* v : runtime.package->VisualsOfRole(role)) {
    if (v && v->splitShare && SeparatorAlongX(*v) && ResolvedBar(runtime, v, needArea, known))
      bars.push_back(v);
  }
  // Stable, so bars with the same x keep the order in which the role lists them.
  std::stable_sort(bars.begin(), bars.end(),
                   [](const SkinRoleVisual* a, const SkinRoleVisual* b) { return a->x < b->x; });
  return bars;
}

// The separator's place among the role's equal-share separators, counted in paint order.
int32_t PaintOrderGroupIndex(SkinRuntime& runtime, const SkinRoleVisual& s, std::string_view role) {
  const std::vector<const SkinRoleVisual*> flagged = FlaggedBars(runtime, role, true);
  if (flagged.empty()) return -1;
  const int32_t lo = flagged.front()->x;
  const int32_t hi = flagged.back()->x;
  int32_t count = 0;
  for (const SkinRoleVisual* v : runtime.package->VisualsOfRole(role)) {
    if (!v) continue;
    if (v->id == s.id) return count;
    if (SeparatorAlongX(*v) && (v->splitShare || (lo <= v->x && v->x <= hi)) &&
        ResolvedBar(runtime, v, true)) {
      ++count;
    }
  }
  return -1;
}

// Which pair of the group's stored sizes the drag moves. The separator's own place wins when its
// size matches the pane at the press, so a row of equal panes moves the pair that was grabbed;
// otherwise the first pane of about that size, else the place.
int32_t EqualIndex(const WindowLayoutState& state, SkinRuntime& runtime, const SkinRoleVisual& s,
                   int32_t startSize) {
  const std::string role = runtime.package->RoleOfVisual(s.id);
  const int32_t place = PaintOrderGroupIndex(runtime, s, role);
  const auto it = state.equalGroups.find(role);
  if (it == state.equalGroups.end() || it->second.sizes.size() < 2) return place;
  const std::vector<int32_t>& sizes = it->second.sizes;
  // The laid-out pane may differ from its stored size by one pixel.
  auto matches = [&](size_t i) { return std::llabs(int64_t{sizes[i]} - startSize) <= 1; };
  // With sizes 200, 200, 300 and place 1, a pane of 200 gives 1 here, where the search below would
  // give 0. With sizes 200, 300, 300 and place 0, a pane of 300 fails here and the search gives 1.
  if (place >= 0 && static_cast<size_t>(place) + 1 < sizes.size() &&
      matches(static_cast<size_t>(place))) {
    return place;
  }
  // The last size is left out because a pair needs a neighbour after it.
  for (size_t i = 0; i + 1 < sizes.size(); ++i) {
    if (matches(i)) return static_cast<int32_t>(i);
  }
  return place;
}

// The least width of the library pane: its own minimum and the room its buttons need.
int32_t LibraryMinimum(SkinRuntime& runtime, const SkinRoleVisual& fb) {
  int32_t m = SplitPaneMinSize(fb, true);
  const SkinRoleVisual* library = runtime.package->FindVisual(kLibrary);
  // Without a library visual, only the minimum of the pane passed in counts.
  if (!library) return m;
  m = std::max(m, SplitPaneMinSize(*library, true));
  for (const std::string_view id : kLibraryButtons) {
    const SkinRoleVisual* k = runtime.package->FindVisual(id);
    if (!k || !runtime.IsVisible(id) || k->width <= 0) continue;
    // The button's right edge measured from the library's left edge: a library at 10 and a button
    // at 90 with width 24 need 104, which is then scaled like the other minimums.
    const int32_t room = ClampToInt32(int64_t{k->width} + k->x - library->x);
    m = std::max(m, std::max(1, ScaleForMainWindow(std::max(1, room))));
  }
  return m;
}

}  // namespace

bool SkinSeparatorSplit::HitTestVisual(int32_t x, int32_t y, SkinRuntime& runtime,
                                       const RectMapFn& map, std::string* hit) const {
  if (!runtime.package || !map) return false;
  std::vector<const SkinRoleVisual*> bars;
  runtime.package->ForEachVisual([&](const SkinRoleVisual& v) {
    if (v.kind == SkinVisualKind::Separator && HasArea(v) && runtime.IsVisible(v.id))
      bars.push_back(&v);
  });
  // The id breaks ties, so bars with equal paint order are tried in the same order on each call.
  std::sort(bars.begin(), bars.end(), [](const SkinRoleVisual* a, const SkinRoleVisual* b) {
    return a->paintOrder != b->paintOrder ? a->paintOrder < b->paintOrder : a->id < b->id;
  });
  for (auto it = bars.rbegin(); it != bars.rend(); ++it) {
    const RenderRect r = map(**it);
    // The right and bottom edges lie outside: a bar from 100 to 106 takes x from 100 to 105.
    if (!r.IsEmpty() && r.left <= x && x < r.right && r.top <= y && y < r.bottom) {
      if (hit) *hit = (*it)->id;
      return true;
    }
  }
  return false;
}

bool HitTestSeparatorAt(int32_t x, int32_t y, SkinRuntime& runtime, const RectMapFn& map,
                        std::string* out) {
  std::string id;
  // Only the topmost bar is considered. When it cannot be dragged, a draggable bar beneath it is
  // not looked for.
  if (!SkinSeparatorSplit().HitTestVisual(x, y, runtime, map, &id)) return false;
  const SkinRoleVisual* s = runtime.package->FindVisual(id);
  if (!s) return false;
  SeparatorIdList before, after;
  if (!ResolveSeparatorParts(*s, *runtime.package, &before, &after, &runtime) ||
      !SeparatorPanesFlexible(*s, runtime, before, after)) {
    return false;
  }
  if (out) *out = std::move(id);
  return true;
}

std::vector<std::string> CollectSeparatorDragVisuals(SkinRuntime& runtime, std::string_view id) {
  std::vector<std::string> out;
  if (id.empty() || !runtime.package) return out;
  const SkinRoleVisual* s = runtime.package->FindVisual(id);
  if (!s || !runtime.IsVisible(id)) return out;
  // The separator comes first, then the panes before it and after it, then descendants as the
  // sweeps find them. If the sides do not resolve, the separator and its own descendants still
  // come back.
  out.emplace_back(id);
  SeparatorIdList before, after;
  if (ResolveSeparatorParts(*s, *runtime.package, &before, &after, &runtime)) {
    out.insert(out.end(), before.begin(), before.end());
    out.insert(out.end(), after.begin(), after.end());
  }
  // Every member is a visual of the package (the separator and its resolved panes), so the
  // sweeps compare visuals, and each candidate's parent is looked up once.
  SkinPackage& package = *runtime.package;
  std::unordered_set<const SkinRoleVisual*> members;
  for (const std::string& m : out) members.insert(package.FindVisual(m));
  struct Candidate {
    const SkinRoleVisual* visual;
    const SkinRoleVisual* parent;
  };
  std::vector<Candidate> candidates;
  std::string_view lastParent;  // siblings mostly follow each other: one look-up for a run
  const SkinRoleVisual* lastParentVisual = nullptr;
  for (const std::string_view role : kDragRoles) {
    for (const SkinRoleVisual* v : package.VisualsOfRole(role)) {
      if (!v || v->id.empty() || v->parent.empty()) continue;
      if (v->parent != lastParent) {
        lastParent = v->parent;
        lastParentVisual = package.FindVisual(lastParent);
      }
      if (lastParentVisual) candidates.push_back({v, lastParentVisual});
    }
  }
  // A child may be listed ahead of its parent, so the sweep repeats until a pass adds nothing. A
  // hidden visual is not added, so its children are not reached through it.
  for (bool added = true; added;) {
    added = false;
    for (const Candidate& c : candidates) {
      if (!members.count(c.parent) || members.count(c.visual) || !runtime.IsVisible(c.visual->id))
        continue;
      out.push_back(c.visual->id);
      members.insert(c.visual);
      added = true;
    }
  }
  return out;
}

namespace SeparatorDrag {

bool Begin(WindowLayoutState& state, int32_t x, int32_t y, SkinRuntime& runtime,
           const RectMapFn& map, int32_t clientW) {
  std::string id;
  if (!HitTestSeparatorAt(x, y, runtime, map, &id)) return false;
  const SkinRoleVisual* s = runtime.package->FindVisual(id);
  if (!s || !runtime.IsVisible(id)) return false;
  SeparatorIdList before, after;
  if (!ResolveSeparatorParts(*s, *runtime.package, &before, &after, &runtime) ||
      !SeparatorPanesFlexible(*s, runtime, before, after)) {
    return false;
  }
  const SkinRoleVisual* fb = FirstPane(runtime, before);
  if (!fb) return false;
  const bool folded = state.libraryNavigationCollapsed;
  state.libraryNavigationCollapsed = false;  // the library panes are measured unfolded
  const RenderRect rb = map(*fb);
  // Put back before the panes after the bar are measured, so those use the real fold state.
  state.libraryNavigationCollapsed = folded;

  const bool alongX = SeparatorAlongX(*s);
  bool any = false;
  int32_t limit = 0;
  for (const std::string& a : after) {
    const SkinRoleVisual* v = runtime.package->FindVisual(a);
    if (!v || !runtime.IsVisible(a)) continue;
    const RenderRect r = map(*v);
    // The farthest edge among the visible panes after the bar bounds the drag: edges at 640 and
    // 700 give 700. The any flag lets the first edge replace the initial 0 even when it is
    // negative.
    const int32_t edge = alongX ? r.right : r.bottom;
    limit = any ? std::max(limit, edge) : edge;
    any = true;
  }
  if (!any) return false;

  // The returns above leave the state as it was; the writes start here.
  state.dragActive = true;
  state.dragAlongX = alongX;
  state.dragSeparatorId = id;
  // Update passes this width from the press to StoreSplitSizes, while StorePaneSize gets the
  // current one.
  state.dragClientWidth = clientW;
  state.dragEqualIndex = -1;
  state.dragLimit = limit;
  if (alongX) {
    state.dragPressCoord = x;
    state.dragStartSize = rb.Width();
    state.dragSpanStart = rb.left;
    state.dragSpanEnd = limit;
    state.dragCurrentSize = state.dragStartSize;
    // The count is either 0 or at least 2, so this asks whether the bar belongs to a group.
    if (EqualSharePaneCount(runtime, *s) >= 2)
      state.dragEqualIndex = EqualIndex(state, runtime, *s, state.dragStartSize);
  } else {
    state.dragPressCoord = y;
    state.dragStartSize = rb.Height();
    state.dragSpanStart = 0;
    state.dragSpanEnd = 0;
    state.dragCurrentSize = 0;
  }
  return state.dragStartSize > 0;
}

void Update(WindowLayoutState& state, int32_t x, int32_t y, SkinRuntime& runtime, int32_t clientW,
            int32_t clientH) {
  if (!state.dragActive || state.dragSeparatorId.empty() || !runtime.package) return;
  const std::string id = state.dragSeparatorId;
  const SkinRoleVisual* s = runtime.package->FindVisual(id);
  if (!s || !runtime.IsVisible(id)) return;
  SeparatorIdList before, after;
  // A pane may have been hidden since the press, and then the drag ends. A bar that is itself
  // missing or hidden only skips this move and leaves the drag active.
  if (!ResolveSeparatorParts(*s, *runtime.package, &before, &after, &runtime) ||
      !SeparatorPanesFlexible(*s, runtime, before, after)) {
    End(state);
    return;
  }
  const SkinRoleVisual* fb = FirstPane(runtime, before);
  if (!fb) return;
  const bool alongX = state.dragAlongX;
  // Start size plus the distance from the press, so rounding or clamping in one move does not
  // carry into the next. Pressed at 300 with a pane of 200, a pointer at 340 proposes 240.
  int64_t proposed = int64_t{alongX ? x : y} + state.dragStartSize - state.dragPressCoord;
  // Raised before the clamp, because ClampSeparatorSize knows nothing of the library's buttons.
  // The clamp's upper bound can still push the size below this minimum when room is short.
  if (alongX && Contains(before, kLibrary))
    proposed = std::max<int64_t>(proposed, LibraryMinimum(runtime, *fb));
  const int32_t size =
      ClampSeparatorSize(*s, runtime, before, after, ClampToInt32(proposed), state.dragLimit);
  state.dragCurrentSize = size;
  state.StorePaneSize(id, size, alongX, alongX ? clientW : clientH);
  if (!alongX || state.dragEqualIndex < 0) return;

  const std::string role = runtime.package->RoleOfVisual(id);
  const auto it = state.equalGroups.find(role);
  const auto i = static_cast<size_t>(state.dragEqualIndex);
  if (it == state.equalGroups.end() || i + 1 >= it->second.sizes.size()) return;
  std::vector<int32_t>& sizes = it->second.sizes;
  // The two sizes trade width and the rest of the group stays put. From 200 and 300, a size of 240
  // gives 240 and 260; a size of 520 is cut to 499 so the neighbour keeps 1.
  const int64_t pair = int64_t{sizes[i]} + sizes[i + 1];
  const int64_t first = std::min<int64_t>(std::max(size, 1), pair - 1);
  sizes[i] = ClampToInt32(first);
  sizes[i + 1] = ClampToInt32(pair - first);
  // The separator was resolved at the top of this function, so it goes in as known. Bars without
  // an area are kept here, unlike in PaintOrderGroupIndex.
  state.StoreSplitSizes(role, FlaggedBars(runtime, role, false, s), sizes, state.dragClientWidth);
}

// The press coordinate, start size and limit keep their old values: Update ignores them while no
// drag is active, and Begin overwrites them when it starts one.
void End(WindowLayoutState& state) {
  state.dragActive = false;
  state.dragSeparatorId.clear();
  state.dragAlongX = true;
  state.dragClientWidth = 0;
  state.dragSpanStart = 0;
  state.dragSpanEnd = 0;
  state.dragEqualIndex = -1;
  state.dragCurrentSize = 0;
}

std::vector<std::string> AffectedVisualIds(const WindowLayoutState& state, SkinRuntime& runtime) {
  // Collected anew on each call, so it follows visibility changes. Ask before End, which clears
  // the separator's id.
  if (!state.dragActive) return {};
  return CollectSeparatorDragVisuals(runtime, state.dragSeparatorId);
}

}  // namespace SeparatorDrag
