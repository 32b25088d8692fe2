// The equal-share step of the window layout: a row of panes divided by separators flagged to
// share, fitted to the available width so every pane gains or loses the same number of pixels,
// with minimums repaired (the track list's first), and shown live while one of its separators is
// dragged. Sums run in 64 bits; stored sizes stay within int32.

#include <algorithm>
#include <numeric>

#include "foundation/MulDiv.h"
#include "skin/SkinPackage.h"
#include "skin/SkinRuntime.h"
#include "skin/WindowLayoutPass.h"
#include "skin/WindowVisualLayout.h"

namespace {

constexpr std::string_view kNavigation = "playlist.view_list";
constexpr std::string_view kLibrary = "playlist.library";
constexpr std::string_view kTrackList = "playlist.list";
constexpr size_t kExtraRepairRounds = 4;

using Sizes = std::vector<int64_t>;

// The int64_t start value makes accumulate add in 64 bits; a plain 0 would narrow the running sum
// to int.
int64_t Sum(const Sizes& v) { return std::accumulate(v.begin(), v.end(), int64_t{0}); }

std::vector<int32_t> ToInt32(const Sizes& v) {
  std::vector<int32_t> out;
  out.reserve(v.size());
  for (const int64_t s : v) out.push_back(ClampToInt32(s));
  return out;
}

// Spreads delta over the panes in index order: q each, one more (or less) for the first |r|.
void Spread(Sizes& sizes, const std::vector<size_t>& panes, int64_t delta, const Sizes& minimum) {
  if (panes.empty()) return;
  const auto k = static_cast<int64_t>(panes.size());
  // Division truncates toward zero, so r has the sign of delta: 5 over three panes adds 2, 2, 1,
  // and -5 adds -2, -2, -1.
  const int64_t q = delta / k;
  int64_t r = delta - q * k;
  for (const size_t i : panes) {
    int64_t add = q;
    if (r > 0) {
      ++add;
      --r;
    } else if (r < 0) {
      --add;
      ++r;
    }
    // A pane stopped at its minimum does not pass its unused share on, so the sum can end above
    // the target; Repair settles that later.
    sizes[i] = std::max(sizes[i] + add, minimum[i]);
  }
}

// The last pane whose ids hold id; -1 when none.
int FindPane(const std::vector<const SeparatorIdList*>& panes, std::string_view id) {
  int found = -1;
  for (size_t i = 0; i < panes.size(); ++i) {
    if (std::find(panes[i]->begin(), panes[i]->end(), id) != panes[i]->end())
      found = static_cast<int>(i);
  }
  return found;
}

// Raises panes below their minimum from their neighbours, then brings the sum to available.
void Repair(Sizes& w, const Sizes& minimum, int64_t available) {
  const size_t n = w.size();
  // One round may not be enough, because the Spread at its end can stop panes at their minimum and
  // leave the sum off again. The round limit guarantees an end.
  for (size_t round = 0; round < n + kExtraRepairRounds; ++round) {
    bool raised = false;
    for (size_t i = 0; i < n; ++i) {
      if (w[i] >= minimum[i]) continue;
      int64_t need = minimum[i] - w[i];
      w[i] = minimum[i];
      raised = true;
      auto take = [&](size_t j) {
        // A donor gives only what it has above its own minimum, so raising one pane never pushes
        // another below its limit.
        const int64_t give = std::min(need, std::max<int64_t>(0, w[j] - minimum[j]));
        w[j] -= give;
        need -= give;
      };
      // The left neighbour is asked first, then the right one, then the others from the left; the
      // loop skips the pane itself and the two neighbours already asked.
      if (i > 0) take(i - 1);
      if (need > 0 && i + 1 < n) take(i + 1);
      for (size_t j = 0; need > 0 && j < n; ++j) {
        if (j != i && j + 1 != i && j != i + 1) take(j);
      }
    }
    const int64_t total = Sum(w) - available;
    if (total == 0) {
      if (!raised) return;
      continue;
    }
    std::vector<size_t> adjustable;
    for (size_t i = 0; i < n; ++i) {
      // When the row is too narrow every pane may grow; when it is too wide only panes above their
      // minimum can shrink.
      if (total < 0 || w[i] > minimum[i]) adjustable.push_back(i);
    }
    if (adjustable.empty()) return;
    Spread(w, adjustable, -total, minimum);
  }
}

}  // namespace

// Works in four steps: collect the separators and panes of the group, bring the remembered sizes
// to today's width, repair minimums, then write positions into the pass. Returns before placing
// anything when no separator is flagged or a pane has no design span. Nothing here sorts by x, so
// the order of pass.records is taken as the order from left to right.
void PlaceEqualShareGroup(WindowLayoutPass& pass) {
  std::vector<const SeparatorRecord*> candidates;
  for (const SeparatorRecord* r : pass.records) {
    if (r->alongX) candidates.push_back(r);
  }
  const auto flagged = [](const SeparatorRecord* r) { return r->separator->splitShare; };
  const auto first = std::find_if(candidates.begin(), candidates.end(), flagged);
  if (first == candidates.end()) return;
  const auto last = std::find_if(candidates.rbegin(), candidates.rend(), flagged);
  const int32_t lo = (*first)->separator->x;
  const int32_t hi = (*last)->separator->x;
  std::vector<const SeparatorRecord*> members;
  for (const SeparatorRecord* r : candidates) {
    const int32_t x = r->separator->x;
    // An unflagged separator joins when it lies between the outermost flagged ones: with flags at
    // x 200 and 900, one at 500 becomes a member, since the row must be a gapless chain of panes.
    if (r->separator->splitShare || (lo <= x && x <= hi)) members.push_back(r);
  }
  // There is one pane more than there are members: pane j ends at member j and pane j + 1 begins
  // after it. The indexing below relies on this.
  std::vector<const SeparatorIdList*> panes{&members.front()->before};
  for (const SeparatorRecord* m : members) panes.push_back(&m->after);
  const size_t n = panes.size();

  const LayoutAxis& ax = pass.x;
  Sizes start(n), extent(n), minimum(n);
  for (size_t i = 0; i < n; ++i) {
    int32_t s = 0, e = 0;
    if (!PaneDesignSpan(pass.package, *panes[i], true, &s, &e)) return;
    start[i] = s;
    extent[i] = e;
    minimum[i] = EqualPaneMinWidth(pass.runtime, *panes[i]);
  }
  std::vector<const SkinRoleVisual*> separators;
  Sizes designThickness, thickness;
  for (const SeparatorRecord* m : members) {
    separators.push_back(m->separator);
    designThickness.push_back(std::max(1, m->separator->width));
    thickness.push_back(ax.Thickness(m->separator->width));
  }
  const int64_t left =
      ax.shrink ? MulDiv(ClampToInt32(start[0]), ax.client1, ax.design1) : start[0];
  // The design space right of the group, kept free in the window too. With design width 1920,
  // start 100, panes 1700 and separators 20 it is 100; a client of 2120 without shrink then leaves
  // 1900 for the panes.
  const int64_t margin =
      std::max<int64_t>(0, ax.design - (start[0] + Sum(extent) + Sum(designThickness)));
  int64_t available = ax.shrink ? ax.client - MulDiv(ClampToInt32(margin), ax.client1, ax.design1) -
                                      left - Sum(thickness)
                                : ax.client - margin - start[0] - Sum(designThickness);
  // In a window too narrow for all minimums the panes keep them, and the row runs past its room.
  available = std::max(available, Sum(minimum));

  const std::string key = pass.package.RoleOfVisual(members.front()->separator->id);
  EqualShareGroup& group = pass.state.equalGroups[key];
  Sizes sizes(group.sizes.begin(), group.sizes.end());
  int64_t lastAvailable = group.lastAvailable;
  // Seeds the group on first use, or again when the number of panes has changed, because old sizes
  // would then belong to other panes.
  if (sizes.size() != n || lastAvailable <= 0) {
    sizes = extent;
    if (ax.shrink) {
      for (int64_t& e : sizes)
        e = std::max(1, MulDiv(ClampToInt32(std::max<int64_t>(0, e)), ax.client1, ax.design1));
    }
    // Kept to tell below whether any stored size changed the design widths.
    const Sizes fitted = sizes;
    for (size_t i = 0; i + 1 < n; ++i) {
      const int64_t s = pass.state.StoredSize(members[i]->separator->id);
      if (s <= 0) continue;
      const int64_t old = sizes[i];
      // The size stored for a separator is the width of the pane on its left, paid for by the pane
      // on its right. Widths 300 and 500 with minimums 100 and 200 and a stored 450 become 450 and
      // 350; the cap would be 600. If both minimums do not fit, the left pane's wins here.
      const int64_t now = std::min(std::max(s, minimum[i]),
                                   std::max(sizes[i] + sizes[i + 1] - minimum[i + 1], minimum[i]));
      sizes[i] = now;
      sizes[i + 1] += old - now;
    }
    // The last pane has no separator on its right, so its size is stored under a key of its own.
    // No other pane pays for it, so the sum may change.
    if (const int64_t s = pass.state.StoredSize(EqualLastKey(key)); s > 0)
      sizes[n - 1] = std::max(minimum[n - 1], s);
    if (sizes != fitted) {
      // Stored sizes were made for some other width, so their own sum is the reference, and the
      // difference from today's width is spread below.
      lastAvailable = std::max(Sum(sizes), Sum(minimum));
    } else {
      lastAvailable = ax.shrink ? available : Sum(extent);
    }
    lastAvailable = std::max(lastAvailable, Sum(minimum));
    group.sizes = ToInt32(sizes);
    group.lastAvailable = ClampToInt32(lastAvailable);
  }
  if (available != lastAvailable) {
    std::vector<size_t> all(n);
    std::iota(all.begin(), all.end(), size_t{0});
    // Only the change since the last width is spread, which keeps the differences between panes:
    // 600, 600, 600 going from 1800 to 1811 become 604, 604, 603.
    Spread(sizes, all, available - lastAvailable, minimum);
    group.sizes = ToInt32(sizes);
    group.lastAvailable = ClampToInt32(available);
    pass.state.StoreSplitSizes(key, separators, group.sizes, ax.client);
  }

  Sizes w(group.sizes.begin(), group.sizes.end());
  if (!pass.state.libraryNavigationCollapsed) {
    const int v = FindPane(panes, kNavigation);
    const int l = FindPane(panes, kLibrary);
    const int t = FindPane(panes, kTrackList);
    if (v >= 0 && l >= 0 && t >= 0 && l != t) {
      // The library pays for a track list below its minimum before Repair asks the neighbours. A
      // list of 300 with minimum 420 beside a library of 500 with minimum 400 gets 100, and Repair
      // finds the other 20.
      const int64_t give = std::min(std::max<int64_t>(0, minimum[t] - w[t]),
                                    std::max<int64_t>(0, w[l] - minimum[l]));
      w[l] -= give;
      w[t] += give;
    }
  }
  Repair(w, minimum, available);
  if (const std::vector<int32_t> repaired = ToInt32(w); repaired != group.sizes) {
    group.sizes = repaired;
    // Must be set together with the sizes: the next pass spreads the difference from this width,
    // and an old value would apply the same change twice.
    group.lastAvailable = ClampToInt32(available);
    pass.state.StoreSplitSizes(key, separators, group.sizes, ax.client);
  }

  auto put = [&](const std::string& id, int64_t at, int64_t size) {
    pass.xStart[id] = ClampToInt32(at);
    pass.xSize[id] = ClampToInt32(size);
  };
  int64_t x = left;
  for (size_t i = 0; i < n; ++i) {
    for (const std::string& id : *panes[i]) put(id, x, w[i]);
    x += w[i] + (i < members.size() ? thickness[i] : 0);
  }
  x = left;
  for (size_t j = 0; j < members.size(); ++j) {
    // The right edge of pane j, reached by the same additions as in the pane loop, so separators
    // and panes meet without a gap.
    const int64_t p = x + w[j];
    put(members[j]->separator->id, p, thickness[j]);
    pass.placed.insert(members[j]->separator->id);
    x = p + thickness[j];
  }

  const WindowLayoutState& state = pass.state;
  // From here on a running drag overrides the placement just written; the group's remembered sizes
  // are not touched.
  if (!state.dragActive || !state.dragAlongX || state.dragSeparatorId.empty() ||
      state.dragSpanStart >= state.dragSpanEnd) {
    return;
  }
  size_t k = 0;
  while (k < members.size() && members[k]->separator->id != state.dragSeparatorId) ++k;
  if (k >= members.size()) return;
  const int64_t spanStart = state.dragSpanStart;
  const int64_t span = int64_t{state.dragSpanEnd} - spanStart;
  // Keeps the dragged pane between its minimum and what the pane after it can spare. In a span of
  // 1000 with thickness 10 and minimums 200 and 300, a drag to 850 stops at 690 and leaves 300.
  const int64_t before = std::min(std::max<int64_t>(minimum[k], state.dragCurrentSize),
                                  std::max(minimum[k], span - minimum[k + 1] - thickness[k]));
  const int64_t after = std::max(minimum[k + 1], span - before - thickness[k]);
  for (const std::string& id : *panes[k]) put(id, spanStart, before);
  put(members[k]->separator->id, spanStart + before, thickness[k]);
  for (const std::string& id : *panes[k + 1]) put(id, spanStart + before + thickness[k], after);
  // Panes after the dragged pair are laid out again from the end of the span with their settled
  // widths; those before the pair keep the places given above.
  x = state.dragSpanEnd;
  for (size_t j = k + 1; j < members.size(); ++j) {
    put(members[j]->separator->id, x, thickness[j]);
    x += thickness[j];
    for (const std::string& id : *panes[j + 1]) put(id, x, w[j + 1]);
    x += w[j + 1];
  }
}
