/*
 * Finds the pixel rectangle of a skin visual once separators, growing panes and the folded
 * navigation are taken into account. LayoutWindowVisual gathers the roles whose separators touch
 * the visual, has PlaceRoles lay them out once per set of roles and sizes, and reads the visual's
 * edges from the cached result. PlaceRoles depends on order: the equal-share group comes first,
 * then PlaceRecord handles each separator and builds on the edges left by earlier ones. LayoutAxis
 * converts design lengths to client pixels, and ComputeWindowVisualRect adds the shift for the
 * folded navigation.
 */
#include "skin/WindowVisualLayout.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>

#include "foundation/MulDiv.h"
#include "skin/SkinLayout.h"
#include "skin/SkinPackage.h"
#include "skin/SkinRuntime.h"
#include "skin/WindowLayoutPass.h"

namespace {

using skinlayout::LayoutBox;

constexpr std::string_view kRoles[] = {"main", "playlist", "lyrics", "eq"};
constexpr std::string_view kNavigation = "playlist.view_list";
constexpr std::string_view kLibrary = "playlist.library";
constexpr std::string_view kTrackList = "playlist.list";
// A little below 1, so that a pin to the far edge is still recognised when the float is not exact.
constexpr float kPinnedFar = 0.99f;

std::optional<LayoutBox> DesignRectOf(const SkinPackage& package, std::string_view id) {
  LayoutBox r;
  if (!skinlayout::ResolveDesignRect(&package, id, &r)) return {};
  return r;
}

int32_t Lookup(const LayoutKeyMap<int32_t>& map, std::string_view key, int32_t fallback) {
  const auto it = map.find(key);
  return it == map.end() ? fallback : it->second;
}

// The first id of a side whose visual exists and is visible.
const SkinRoleVisual* FirstPane(WindowLayoutPass& pass, const SeparatorIdList& ids) {
  // Hidden panes are passed over; when a side has no visible pane at all, PlaceRecord leaves the
  // separator unplaced.
  for (const std::string& id : ids) {
    const SkinRoleVisual* v = pass.package.FindVisual(id);
    if (v && pass.runtime.IsVisible(id)) return v;
  }
  return nullptr;
}

// Smallest start, largest end of the ids' design rectangles along the axis.
struct DesignSpan {
  // False while no id had a design rectangle; start and end are then 0 and Extent still gives 1.
  bool any = false;
  int32_t start = 0;
  int32_t end = 0;
  int32_t Extent() const { return std::max(1, ClampToInt32(int64_t{end} - start)); }
};

// Panes at 10 .. 110 and 50 .. 200 give 10 .. 200 and an extent of 190. Visibility is not looked
// at, so hidden panes widen the span too.
DesignSpan SpanOf(const SkinPackage& package, const SeparatorIdList& ids, bool alongX) {
  DesignSpan span;
  for (const std::string& id : ids) {
    const std::optional<LayoutBox> r = DesignRectOf(package, id);
    if (!r) continue;
    const int32_t s = alongX ? r->x : r->y;
    const int32_t e = ClampToInt32(int64_t{s} + (alongX ? r->w : r->h));
    span.start = span.any ? std::min(span.start, s) : s;
    span.end = span.any ? std::max(span.end, e) : e;
    span.any = true;
  }
  return span;
}

int32_t VerticalGroupSize(const SkinPackage& package, const SkinRoleVisual& v) {
  skinlayout::VisualList group;
  skinlayout::CollectFlexGrowGroupSorted(&package, ParentIdOfVisual(v), v, false, &group);
  // At least 1 because callers divide by it.
  return std::max<int32_t>(1, static_cast<int32_t>(group.size()));
}

bool AnyGrows(const SkinPackage& package, const SeparatorIdList& ids, bool alongX) {
  return std::any_of(ids.begin(), ids.end(), [&](const std::string& id) {
    const SkinRoleVisual* v = package.FindVisual(id);
    return v && skinlayout::GrowsOn(*v, alongX);
  });
}

// The share of a vertically growing pane of a window taller than its design.
int32_t GrownHeight(const WindowLayoutPass& pass, const SkinRoleVisual& v) {
  // With a design height of 600, a client height of 900 and two panes in the group, each gains
  // 150, so a pane of height 200 becomes 350.
  const int64_t share =
      (int64_t{pass.y.client} - pass.y.design1) / VerticalGroupSize(pass.package, v);
  return std::max(1, ClampToInt32(share + v.height));
}

// Starts out inverted so that the first pane sets both ends through min and max; the span stays
// empty until a pane with a positive extent is added.
struct CrossSpan {
  int64_t start = std::numeric_limits<int64_t>::max();
  int64_t end = std::numeric_limits<int64_t>::min();
  bool Empty() const { return start >= end; }
};

// The extent of a side across the record's axis.
CrossSpan SeparatorCrossSpan(WindowLayoutPass& pass, const SeparatorIdList& ids,
                             const SeparatorRecord& record) {
  // Reads the other axis than the one the separator divides. It is called after all records are
  // placed, so the edges found there are final.
  const bool crossX = !record.alongX;
  const LayoutAxis& axis = pass.Axis(crossX);
  const LayoutKeyMap<int32_t>& starts = pass.Starts(crossX);
  const LayoutKeyMap<int32_t>& sizes = pass.Sizes(crossX);
  CrossSpan span;
  for (const std::string& id : ids) {
    const SkinRoleVisual* v = pass.package.FindVisual(id);
    if (!v) continue;
    const std::optional<LayoutBox> r = DesignRectOf(pass.package, id);
    if (!r) continue;
    const int32_t cs = crossX ? r->x : r->y;
    const int32_t cl = crossX ? r->w : r->h;
    // An edge fixed by a separator of the other axis wins over the scaled design position.
    int64_t s = Lookup(starts, id, axis.Position(cs));
    int64_t e;
    if (const auto it = sizes.find(id); it != sizes.end()) {
      e = it->second;
    } else if (axis.shrink) {
      e = MulDiv(std::max(0, cl), axis.client1, axis.design1);
    } else {
      e = int64_t{axis.UiLength(cl)} + (skinlayout::GrowsOn(*v, crossX) ? axis.extra : 0);
    }
    span.start = std::min(span.start, s);
    span.end = std::max(span.end, s + e);
  }
  return span;
}

// Places the panes of one split separator; true with the separator's own edges when it placed
// them.
bool PlaceRecord(WindowLayoutPass& pass, const SeparatorRecord& record, SeparatorEdge* edge) {
  // Four values decide the result: start is the near edge of the panes before, u the far end of
  // the panes after, z the wanted size of the panes before and t the bar's thickness. With start
  // 0, z 300 (unchanged by the clamp), t 4 and u 1000, the first side gets 0 .. 300, the bar 300
  // .. 304 and the second side 304 .. 1000.
  const bool ax = record.alongX;
  const SkinRoleVisual& s = *record.separator;
  const SkinRoleVisual* fb = FirstPane(pass, record.before);
  const SkinRoleVisual* fa = FirstPane(pass, record.after);
  if (!fb || !fa) return false;
  // The equal-share group has already fixed the edges around this separator, and they must not be
  // overwritten.
  if (pass.placed.count(s.id)) return false;
  const LayoutAxis& axis = pass.Axis(ax);
  SkinPackage& package = pass.package;
  LayoutKeyMap<int32_t>& starts = pass.Starts(ax);
  LayoutKeyMap<int32_t>& sizes = pass.Sizes(ax);

  const bool growB = AnyGrows(package, record.before, ax);
  const bool growA = AnyGrows(package, record.after, ax);
  // Exists along x only; one pane of the after side pinned to the far edge is enough.
  bool pinned = false;
  if (ax) {
    for (const std::string& id : record.after) {
      const SkinRoleVisual* a = package.FindVisual(id);
      if (a && a->pinX >= kPinnedFar) pinned = true;
    }
  }
  // 0 when the user never dragged this separator; the design then decides the size.
  const int32_t stored = pass.state.StoredSize(s.id);
  const int32_t t = axis.Thickness(ax ? s.width : s.height);

  const DesignSpan b = SpanOf(package, record.before, ax);
  // In a row of panes A, B and C, the separator between A and B has already set the start of B,
  // and the one between B and C continues from there.
  int64_t start = Lookup(starts, fb->id, axis.Position(b.start));
  // A growing pane in a taller window is also pushed down by the growth of the tracks ahead of it.
  if (!ax && growB && !axis.shrink) {
    start += skinlayout::FlexTrackOffset(&package, ParentIdOfVisual(*fb), *fb, false, pass.y.design,
                                         pass.y.client);
  }
  const DesignSpan a = SpanOf(package, record.after, ax);

  int64_t u;
  const bool faGrowsY = !ax && skinlayout::GrowsOn(*fa, false);
  // The after side ends at a fixed distance from the far edge of the window, so it absorbs the
  // extra room.
  if (ax ? (pinned || growA) : (growA && fa->kind != SkinVisualKind::Separator && !faGrowsY)) {
    u = axis.FarPosition(a.end);
  } else if (growA && faGrowsY) {
    const int64_t o = axis.shrink
                          ? 0
                          : skinlayout::FlexTrackOffset(&package, ParentIdOfVisual(*fa), *fa, false,
                                                        pass.y.design, pass.y.client);
    // A pane that grows itself ends at its start plus its own share of the extra height, not at
    // the window's far edge.
    const int64_t s0 = Lookup(starts, fa->id, axis.Position(a.start));
    u = o + s0 + GrownHeight(pass, *fa);
  } else {
    // Each pane is scaled on its own as well, since rounding can put a single end beyond that of
    // the joint span; the furthest end counts.
    u = int64_t{axis.Position(a.start)} + axis.Length(a.Extent());
    for (const std::string& id : record.after) {
      const std::optional<LayoutBox> r = DesignRectOf(package, id);
      if (!r) continue;
      u = std::max(u, int64_t{axis.Position(ax ? r->x : r->y)} + axis.Length(ax ? r->w : r->h));
    }
  }

  int64_t z;
  // A dragged size keeps pace with the window by sharing the growth since the drag. Stored 300 at
  // a client width of 1200, with 1500 now and two tracks, gives 300 + 300 / 2 = 450.
  if (stored >= 1) {
    z = stored;
    if (ax) {
      const int32_t n = skinlayout::FlexTrackCount(&package, ParentIdOfVisual(*fb), *fb, true);
      if (n >= 1) z += pass.state.GrowthSinceStored(true, s.id, pass.x.client, pass.x.design) / n;
    } else if (fb->kind != SkinVisualKind::Separator && skinlayout::GrowsOn(*fb, false)) {
      z += pass.state.GrowthSinceStored(false, s.id, pass.y.client, pass.y.design) /
           VerticalGroupSize(package, *fb);
    }
  } else if (pinned) {
    // The before side fills the room up to the bar, which lies against the start of the pinned
    // side.
    z = int64_t{axis.FarPosition(a.start)} - start - t;
  } else if (ax) {
    // A growing before side takes all the extra width; otherwise it keeps its scaled design width.
    z = axis.shrink ? axis.Length(b.Extent())
                    : int64_t{axis.UiLength(b.Extent())} + (growB ? axis.extra : 0);
  } else if (growB) {
    if (fb->kind == SkinVisualKind::Separator || !skinlayout::GrowsOn(*fb, false)) {
      z = axis.shrink ? axis.Length(b.Extent()) : int64_t{axis.UiLength(b.Extent())} + axis.extra;
    } else {
      // The pane takes only its share of the extra height, as other panes of the same group grow
      // too.
      z = GrownHeight(pass, *fb);
    }
  } else {
    z = axis.shrink ? axis.Length(b.Extent()) : b.Extent();
  }
  // Wanted size and far end both go through ClampSeparatorSize, so stored and design sizes obey
  // the same limits.
  const int32_t size = ClampSeparatorSize(s, pass.runtime, record.before, record.after,
                                          ClampToInt32(z), ClampToInt32(u));
  const int32_t from = ClampToInt32(start);
  const int32_t afterStart = ClampToInt32(start + size + t);
  // At least 1 even when the bar reaches or passes u; LayoutWindowVisual ignores sizes of 0.
  const int32_t afterExt = std::max(1, ClampToInt32(u - afterStart));
  // Hidden panes of a side get the edges as well. The after side provisionally reaches to u; if a
  // later separator has these panes before it, it rewrites their size to end at its own bar.
  for (const std::string& id : record.after) {
    starts[id] = afterStart;
    sizes[id] = afterExt;
  }
  for (const std::string& id : record.before) {
    starts[id] = from;
    sizes[id] = size;
  }
  edge->alongX = ax;
  // Without a dragged size the bar of a pinned side is measured back from the pinned start, not
  // forward from the before side.
  if (stored < 1 && pinned) {
    edge->hi = axis.FarPosition(a.start);
    edge->lo = ClampToInt32(int64_t{edge->hi} - t);
  } else {
    edge->lo = ClampToInt32(start + size);
    edge->hi = afterStart;
  }
  return true;
}

// The parts of a separator, resolved once per pass.
const SeparatorRecord* FindParts(WindowLayoutPassCache& cache, SkinPackage& package,
                                 SkinRuntime& runtime, const SkinRoleVisual& q) {
  // A separator whose parts could not be resolved is remembered too and not tried again. The key
  // is the visual's address, so the package's visuals must stay in place while the cache lives.
  const auto [it, added] = cache.parts.try_emplace(&q);
  WindowLayoutPassCache::Parts& e = it->second;
  if (added) {
    e.record.separator = &q;
    e.record.alongX = SeparatorAlongX(q);
    e.resolved = ResolveSeparatorParts(q, package, &e.record.before, &e.record.after, &runtime);
  }
  return e.resolved ? &e.record : nullptr;
}

// Whether some separator may have v among its panes: v is a separator, could be found beside a
// bar (it splits or grows), or a bar's explicit parts name it. Every other visual keeps its base
// rectangle, so most visuals of a window skip the separator passes.
bool MayBeInvolved(const SkinPackage& package, const SkinRoleVisual& v) {
  if (v.kind == SkinVisualKind::Separator || v.splitWest || v.splitEast || v.splitNorth ||
      v.splitSouth || skinlayout::GrowsOn(v, true) || skinlayout::GrowsOn(v, false)) {
    return true;
  }
  for (const auto& [id, q] : package.visuals) {
    if (q.kind != SkinVisualKind::Separator) continue;
    for (const auto& [name, text] : q.parts) {
      // A substring test may report an id that is only part of a longer one. That costs a layout
      // query but does not change the result, as such a visual has no placed edges and keeps its
      // base rectangle.
      if (text.find(v.id) != std::string::npos) return true;
    }
  }
  return false;
}

bool IsVisibleSeparator(SkinRuntime& runtime, const SkinRoleVisual* q) {
  return q && q->kind == SkinVisualKind::Separator && runtime.IsVisible(q->id);
}

// The ids a visible separator of the role holds (itself and both sides), gathered once per pass.
const std::unordered_set<std::string>& InvolvedIds(WindowLayoutPassCache& cache,
                                                   SkinPackage& package, SkinRuntime& runtime,
                                                   std::string_view role) {
  const auto [it, added] = cache.involvedIds.try_emplace(std::string(role));
  if (!added) return it->second;
  for (const SkinRoleVisual* q : package.VisualsOfRole(role)) {
    if (!IsVisibleSeparator(runtime, q)) continue;
    const SeparatorRecord* r = FindParts(cache, package, runtime, *q);
    // An unresolved separator adds nothing, not even its own id.
    if (!r) continue;
    it->second.insert(q->id);
    it->second.insert(r->before.begin(), r->before.end());
    it->second.insert(r->after.begin(), r->after.end());
  }
  return it->second;
}

// Lays out the separators of the roles at one size: the records sorted (along x by x, then along
// y by y), the equal-share group, then each record in order.
PlacedRoles PlaceRoles(WindowLayoutState& state, WindowLayoutPassCache& cache, SkinRuntime& runtime,
                       SkinPackage& package, const std::vector<std::string>& roles, int32_t designW,
                       int32_t designH, int32_t clientW, int32_t clientH) {
  PlacedRoles out;
  out.pass = std::make_unique<WindowLayoutPass>(state, runtime, package,
                                                LayoutAxis::Make(designW, clientW),
                                                LayoutAxis::Make(designH, clientH));
  WindowLayoutPass& pass = *out.pass;
  for (const std::string& role : roles) {
    for (const SkinRoleVisual* q : package.VisualsOfRole(role)) {
      // A separator without a positive design width and height splits nothing and gets no record.
      if (!IsVisibleSeparator(runtime, q) || q->width <= 0 || q->height <= 0) continue;
      if (const SeparatorRecord* r = FindParts(cache, package, runtime, *q)) {
        pass.records.push_back(r);
      }
    }
  }
  // Near separators must come before far ones, because PlaceRecord picks up the starts that
  // earlier records wrote. The stable sort keeps separators at equal positions in role order.
  std::stable_sort(pass.records.begin(), pass.records.end(),
                   [](const SeparatorRecord* a, const SeparatorRecord* b) {
                     if (a->alongX != b->alongX) return a->alongX;
                     return a->alongX ? a->separator->x < b->separator->x
                                      : a->separator->y < b->separator->y;
                   });
  // Has to run before the loop: it lists its separators in pass.placed, which PlaceRecord checks.
  PlaceEqualShareGroup(pass);
  for (const SeparatorRecord* r : pass.records) {
    SeparatorEdge edge;
    // Separators that were not placed here have no entry; their edges along the axis come from the
    // pass's maps or the base rectangle.
    if (PlaceRecord(pass, *r, &edge)) out.separatorEdges.insert_or_assign(r->separator->id, edge);
  }
  return out;
}

}  // namespace

// At a UI factor of 1, design 1000 and client 1500 give no shrink and extra 500. Client 800 gives
// shrink and extra -200, but the conversions here read extra only when shrink is false.
LayoutAxis LayoutAxis::Make(int32_t design, int32_t client) {
  LayoutAxis a;
  a.design = design;
  a.client = client;
  a.design1 = std::max(1, design);
  a.client1 = std::max(1, client);
  const int32_t scaled = std::max(1, skinlayout::UiScaled(a.design1));
  a.shrink = a.client1 < scaled;
  a.extra = ClampToInt32(int64_t{a.client1} - scaled);
  return a;
}

int32_t LayoutAxis::Position(int32_t v) const {
  // When shrinking, everything is squeezed by client over design: position 100 of 1000 lands at 80
  // in a client of 800.
  return shrink ? MulDiv(v, client1, design1) : skinlayout::UiScaled(v);
}

int32_t LayoutAxis::Length(int32_t v) const {
  return shrink ? MulDiv(std::max(0, v), client1, design1) : UiLength(v);
}

int32_t LayoutAxis::UiLength(int32_t v) const {
  // Negative lengths count as 0, and the result is at least 1 so that no pane vanishes by
  // rounding.
  return std::max(1, skinlayout::UiScaled(std::max(0, v)));
}

int32_t LayoutAxis::FarPosition(int32_t v) const {
  // Keeps the distance to the far edge: at a UI factor of 1, position 900 of design 1000 becomes
  // 1400 in a client of 1500, still 100 from the end.
  return shrink ? MulDiv(v, client1, design1)
                : ClampToInt32(int64_t{skinlayout::UiScaled(v)} + extra);
}

int32_t LayoutAxis::Thickness(int32_t v) const {
  // Used as given when the window is large enough, without the UI scale; it gets thinner only with
  // a shrinking window, down to 1.
  return std::max(1, shrink ? MulDiv(std::max(0, v), client1, design1) : v);
}

RenderRect BaseVisualRect(const SkinRuntime& runtime, const SkinRoleVisual& visual, int32_t designW,
                          int32_t designH, int32_t clientW, int32_t clientH) {
  const LayoutBox b =
      skinlayout::ComputeVisualRect(runtime.package, visual, designW, designH, clientW, clientH);
  return {b.x, b.y, ClampToInt32(int64_t{b.x} + b.w), ClampToInt32(int64_t{b.y} + b.h)};
}

RenderRect LayoutWindowVisual(WindowLayoutState& state, const SkinRoleVisual& visual,
                              const RenderRect& base, SkinRuntime& runtime, int32_t designW,
                              int32_t designH, int32_t clientW, int32_t clientH) {
  if (!runtime.package) return base;
  // A hidden visual gets an empty rectangle, whatever its base is.
  if (!runtime.IsVisible(visual.id)) return {};
  SkinPackage& package = *runtime.package;
  if (!MayBeInvolved(package, visual)) return base;
  // Outside a layout pass the query is a pass of its own.
  WindowLayoutPassCache single;
  // An own reference, so the cache outlives this query even if the state lets go of it.
  const std::shared_ptr<WindowLayoutPassCache> open = state.passCache;
  WindowLayoutPassCache& cache = open ? *open : single;
  RenderRect rect = base;

  std::vector<std::string> roles{package.RoleOfVisual(visual.id)};
  // A separator of a role adds that role (it is the separator's own), so a role already listed
  // needs no look.
  for (const std::string_view role : kRoles) {
    if (std::find(roles.begin(), roles.end(), role) != roles.end()) continue;
    // A separator of another role can have this visual as a pane, and that role's separators must
    // then be laid out together with the visual's own.
    if (InvolvedIds(cache, package, runtime, role).contains(visual.id)) roles.emplace_back(role);
  }

  // Role names end in a line break and numbers in a space, so 12 and 3 cannot be mistaken for 1
  // and 23. All four sizes belong to the key because each of them changes the placement.
  std::string key;
  for (const std::string& role : roles) key.append(role).push_back('\n');
  for (const int32_t v : {designW, designH, clientW, clientH}) {
    key.append(std::to_string(v)).push_back(' ');
  }
  auto found = cache.placed.find(key);
  if (found == cache.placed.end()) {
    found = cache.placed
                .emplace(key, PlaceRoles(state, cache, runtime, package, roles, designW, designH,
                                         clientW, clientH))
                .first;
  }
  WindowLayoutPass& pass = *found->second.pass;

  // Applied before the pane edges below, so a separator that is itself a pane of another one takes
  // the edges it was given there.
  if (const auto e = found->second.separatorEdges.find(visual.id);
      e != found->second.separatorEdges.end()) {
    (e->second.alongX ? rect.left : rect.top) = e->second.lo;
    (e->second.alongX ? rect.right : rect.bottom) = e->second.hi;
  }
  auto edge = [&](bool ax, int32_t& lo, int32_t& hi) {
    const auto s = pass.Starts(ax).find(visual.id);
    // Nothing was placed for the visual on this axis, so its edges stay as they are.
    if (s == pass.Starts(ax).end()) return;
    lo = s->second;
    const int32_t size = Lookup(pass.Sizes(ax), visual.id, 0);
    if (size > 0) hi = ClampToInt32(int64_t{lo} + size);
  };
  edge(true, rect.left, rect.right);
  edge(false, rect.top, rect.bottom);

  if (visual.kind == SkinVisualKind::Separator) {
    for (const SeparatorRecord* record : pass.records) {
      const SeparatorRecord& r = *record;
      // One record is enough, since both sides of the separator are the same in each.
      if (r.separator->id != visual.id) continue;
      const CrossSpan b = SeparatorCrossSpan(pass, r.before, r);
      const CrossSpan a = SeparatorCrossSpan(pass, r.after, r);
      // Across its axis the bar covers only the stretch where both sides meet: 0 .. 600 before and
      // 100 .. 500 after give 100 .. 500. Sides that do not overlap leave the bar's edges alone.
      const int64_t lo = std::max(b.start, a.start);
      const int64_t hi = std::min(b.end, a.end);
      if (!b.Empty() && !a.Empty() && lo < hi) {
        (r.alongX ? rect.top : rect.left) = ClampToInt32(lo);
        (r.alongX ? rect.bottom : rect.right) = ClampToInt32(hi);
      }
      break;
    }
  }
  return rect;
}

RenderRect ComputeWindowVisualRect(WindowLayoutState& state, const SkinRoleVisual& visual,
                                   const RenderRect& base, SkinRuntime& runtime, int32_t designW,
                                   int32_t designH, int32_t clientW, int32_t clientH) {
  RenderRect r =
      LayoutWindowVisual(state, visual, base, runtime, designW, designH, clientW, clientH);
  // Folding takes effect only with the whole chain in place: navigation, bar, library, bar, track
  // list. If one of them is missing or a bar is hidden, the normal rectangle is returned.
  if (!state.libraryNavigationCollapsed || !runtime.package) return r;
  SkinPackage& package = *runtime.package;
  const SkinRoleVisual* navigation = package.FindVisual(kNavigation);
  if (!navigation || !runtime.IsVisible(kNavigation)) return r;
  const std::string a = runtime.FindVisibleSeparatorBetween(kNavigation, kLibrary);
  if (a.empty()) return r;
  const std::string b = runtime.FindVisibleSeparatorBetween(kLibrary, kTrackList);
  if (b.empty()) return r;
  // The navigation and the bar beside it vanish; the rest of the chain closes the gap.
  if (visual.id == kNavigation || visual.id == a) return {};
  const SkinRoleVisual* library = package.FindVisual(kLibrary);
  const SkinRoleVisual* trackList = package.FindVisual(kTrackList);
  if (!library || !trackList) return r;
  // Goes through LayoutWindowVisual and not this function, so the rectangles are those of the
  // unfolded layout and the shift is not counted twice.
  auto laid = [&](const SkinRoleVisual& v) {
    return LayoutWindowVisual(state, v,
                              BaseVisualRect(runtime, v, designW, designH, clientW, clientH),
                              runtime, designW, designH, clientW, clientH);
  };
  // The track list's column (the list and what stands above or below it in its place, such as
  // a queue pane) takes the room the navigation gave up; the library and its bar move over.
  const bool column =
      visual.id == kTrackList ||
      (visual.id != kLibrary && visual.id != b &&
       ParentIdOfVisual(visual) == ParentIdOfVisual(*trackList) && r.left == laid(*trackList).left);
  if (visual.id != kLibrary && visual.id != b && !column) return r;
  // The distance from the navigation's left edge to the library's, bar included. With 0 and 204, a
  // library at 204 .. 500 moves to 0 .. 296 and a track list at 504 .. 1000 becomes 300 .. 1000.
  const int32_t shift =
      std::max(0, ClampToInt32(int64_t{laid(*library).left} - laid(*navigation).left));
  r.left = ClampToInt32(int64_t{r.left} - shift);
  // The library and its bar keep their width; the column keeps its right edge and so becomes
  // wider.
  if (!column) r.right = ClampToInt32(int64_t{r.right} - shift);
  return r;
}

// Answers in design units, not client pixels. False when none of the ids has a design rectangle;
// the outputs are then not written.
bool PaneDesignSpan(const SkinPackage& package, const SeparatorIdList& ids, bool alongX,
                    int32_t* start, int32_t* extent) {
  const DesignSpan span = SpanOf(package, ids, alongX);
  if (!span.any) return false;
  *start = span.start;
  *extent = span.Extent();
  return true;
}

// The panes share one column, so the largest minimum among them applies. Hidden panes count as
// well, and the result is at least 1, also without a package.
int32_t EqualPaneMinWidth(SkinRuntime& runtime, const SeparatorIdList& ids) {
  int32_t m = 1;
  if (!runtime.package) return m;
  for (const std::string& id : ids) {
    if (const SkinRoleVisual* v = runtime.package->FindVisual(id))
      m = std::max(m, SplitPaneMinSize(*v, true));
  }
  return m;
}
