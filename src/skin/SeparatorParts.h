#pragma once
// The two sides of a separator bar (the panes before and after it) and the size rules the window
// layout and the separator drag share: pane minimums, the clamp of a dragged size, whether the
// panes may be dragged at all, and the pane count of an equal-share group. Pure functions of the
// loaded package and, where given, the run-time state for visibility. UI thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class SkinPackage;
struct SkinRoleVisual;
struct SkinRuntime;

using SeparatorIdList = std::vector<std::string>;

// The ids of a "before" or "after" text, split at ',' and ';', trimmed, empty pieces dropped;
// order and duplicates kept.
SeparatorIdList ParseSeparatorIdList(std::string_view text);
// Whether the separator splits along x (a vertical bar: before left, after right).
bool SeparatorAlongX(const SkinRoleVisual& separator);
// The panes on each side of a separator: the explicit "before" and "after" parts when both are
// given, else the nearest flexible neighbours touching the bar. With a runtime, hidden visuals
// do not count. False (and both lists empty or partial) when either side stays empty.
bool ResolveSeparatorParts(const SkinRoleVisual& separator, SkinPackage& package,
                           SeparatorIdList* before, SeparatorIdList* after,
                           SkinRuntime* runtime = nullptr);
// Whether every visible pane on each side grows along the separator's axis (and each side has
// one): only such a separator can be dragged.
bool SeparatorPanesFlexible(const SkinRoleVisual& separator, SkinRuntime& runtime,
                            const SeparatorIdList& before, const SeparatorIdList& after);
// The smallest size of a pane along the axis, in window pixels of the main window's scale.
int32_t SplitPaneMinSize(const SkinRoleVisual& visual, bool alongX);
// The size of the before side for a proposed size, leaving room for the bar and the after
// side's minimum before limit, and never below the before side's minimum.
int32_t ClampSeparatorSize(const SkinRoleVisual& separator, SkinRuntime& runtime,
                           const SeparatorIdList& before, const SeparatorIdList& after,
                           int32_t proposed, int32_t limit);
// The number of panes of the equal-share group the separator belongs to; 0 when it belongs to
// none.
int32_t EqualSharePaneCount(SkinRuntime& runtime, const SkinRoleVisual& separator);
