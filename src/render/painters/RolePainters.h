#pragma once
// The generic painter of interactive visuals (buttons, seek steps, toggles, LEDs, play-state and
// play-mode indicators, slider thumbs): the picture of the interaction state, hover-breathe,
// placed from the skin's design size and drawn plain, rotated or nine-sliced; an LED without a
// picture becomes a lit or dimmed text. And the play-mode button made of part visuals: a base
// image, the current mode's icon part and a switch part. UI thread.

#include "image/RenderRect.h"
#include "image/RenderRectF.h"
#include "render/painters/GpuRoleState.h"

struct SkinRoleVisual;
struct SkinRuntime;
class WindowRenderScene;

void PaintRoleVisual(WindowRenderScene& scene, SkinRuntime& runtime, const SkinRoleVisual& visual,
                     const RenderRect& rect, const GpuRoleState& state, const RenderRectF* clip);
void PaintPlayModeRole(WindowRenderScene& scene, SkinRuntime& runtime, const SkinRoleVisual& visual,
                       const RenderRect& rect, const GpuRoleState& state, const RenderRectF* clip);
