#pragma once
// The last step of placing a visual in a skin window: the panes on both sides of every visible
// separator the visual is involved in, at the size the user dragged them to or their design size,
// the panes of an equal-share group by equal shares, each separator between its panes, and the
// library navigation column folded away when the user collapsed it. The windows call it for
// every visual they place and cache the results (their RectMapFn). UI thread.

#include <cstdint>
#include <string_view>

#include "image/RenderRect.h"
#include "skin/SeparatorParts.h"

struct SkinRoleVisual;
struct SkinRuntime;
struct WindowLayoutState;

// The base rectangle of a visual (skinlayout::ComputeVisualRect) as a client rectangle.
RenderRect BaseVisualRect(const SkinRuntime& runtime, const SkinRoleVisual& visual, int32_t designW,
                          int32_t designH, int32_t clientW, int32_t clientH);

// The laid-out rectangle of visual from its base rectangle: (0, 0, 0, 0) when hidden, base
// unchanged without a package or when no separator concerns it. designW × designH is the
// window visual's design size, clientW × clientH the client size in the same pixels as base.
// May fit and store the sizes of an equal-share group in state. Each call resolves and places
// the separators of the visual's roles; a frame's (or a hit test's) calls belong inside one
// ScopedLayoutPass, which does that work once for all of them.
RenderRect ComputeWindowVisualRect(WindowLayoutState& state, const SkinRoleVisual& visual,
                                   const RenderRect& base, SkinRuntime& runtime, int32_t designW,
                                   int32_t designH, int32_t clientW, int32_t clientH);
// The same before the library navigation fold.
RenderRect LayoutWindowVisual(WindowLayoutState& state, const SkinRoleVisual& visual,
                              const RenderRect& base, SkinRuntime& runtime, int32_t designW,
                              int32_t designH, int32_t clientW, int32_t clientH);

// Over the ids that have a design rectangle: the smallest start and the extent up to the largest
// end along the axis (at least 1). False when none has one.
bool PaneDesignSpan(const SkinPackage& package, const SeparatorIdList& ids, bool alongX,
                    int32_t* start, int32_t* extent);
// The largest minimum width of the panes' visuals (visible or not), at least 1.
int32_t EqualPaneMinWidth(SkinRuntime& runtime, const SeparatorIdList& ids);
