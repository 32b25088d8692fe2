#pragma once
// One frame of a skin window: the visuals of the window's role, in paint order, become the items
// of its scene. Each visible visual gets its rectangle from the window, a clip from its parent and
// its role shader; the window's own painter may draw it, else the built-in painter of its kind
// does. UI thread.

#include <cstdint>
#include <functional>
#include <string_view>

#include "image/RenderRect.h"
#include "image/RenderRectF.h"
#include "render/painters/GpuRoleState.h"
#include "skin/RectMapFn.h"

struct SkinRoleVisual;
struct SkinRuntime;
class WindowRenderScene;

// The interaction state of a visual this frame.
using GpuRoleStateFn = std::function<GpuRoleState(const SkinRoleVisual&)>;
// The window's own painter: true when it drew the visual (clip may be null).
using RoleDrawFn = std::function<bool(WindowRenderScene&, const SkinRoleVisual&, const RenderRect&,
                                      const RenderRectF*)>;

// Resets the scene to the window's size and opacity, then paints the role's visuals ("main",
// "playlist", "eq", "lyrics"). Without a package or a rectangle map only the reset happens.
void BuildWindowScene(WindowRenderScene& scene, SkinRuntime& runtime, std::string_view role,
                      int32_t width, int32_t height, const RectMapFn& rectMap,
                      const GpuRoleStateFn& stateOf, const RoleDrawFn& drawRole);

// One visual of such a frame, appended to the scene as BuildWindowScene paints it: its role
// begins, its role shader holds while the window's painter or the built-in one draws it. A window
// that keeps its scene between frames paints the visuals that moved again with it.
void PaintWindowRole(WindowRenderScene& scene, SkinRuntime& runtime, const SkinRoleVisual& visual,
                     const RenderRect& rect, const RenderRectF* clip, const GpuRoleStateFn& stateOf,
                     const RoleDrawFn& drawRole);
