#pragma once
// Sliders and the equalizer's band sliders, drawn from part visuals: a track (or slot), a fill
// and a thumb, each an ordinary skin visual with its own images, visibility, opacity and role
// shader. A horizontal slider in knob mode is a rotary knob whose fill shows as an arc. The
// windows call these from their own role painters. UI thread.

#include <cstdint>

#include "image/RenderRect.h"
#include "image/RenderRectF.h"
#include "render/painters/GpuRoleState.h"

struct SkinRoleVisual;
struct SkinRuntime;
class WindowRenderScene;

// One slider for a value 0..1 (clamped) in the slider's interaction state.
void PaintSliderRole(WindowRenderScene& scene, SkinRuntime& runtime, const SkinRoleVisual& visual,
                     const RenderRect& rect, float value, const GpuRoleState& state,
                     const RenderRectF* clip);
// Every band of the equalizer visual: values 0..1 per band (1 at the top; null: all at 0.5), the
// band count, and the band drawn pressed (-1 for none).
void PaintEqBandsRole(WindowRenderScene& scene, SkinRuntime& runtime, const SkinRoleVisual& visual,
                      const RenderRect& rect, const float* values, int32_t count,
                      int32_t activeBand, const RenderRectF* clip);
