#pragma once
// The built-in painters of a visual's pictures: its background colour, vector shape and current
// image (plain, rotated or nine-sliced), a supplied cover picture fitted into a backdrop visual,
// and the crop-to-fill and nine-slice drawing they share. They only append scene items; whatever
// cannot be drawn is skipped. UI thread.

#include <cstdint>
#include <memory>

#include "image/PixelImage.h"
#include "image/RenderRect.h"
#include "image/RenderRectF.h"
#include "render/SceneItem.h"

struct SkinRoleVisual;
struct SkinRuntime;
class WindowRenderScene;

// Pieces one nine-slice cell may tile into; a cell that would need more is stretched instead.
inline constexpr int64_t kMaxNineSliceTiles = 4096;

// Whether any nine-slice inset of the visual is above 0.
bool HasNineSlice(const SkinRoleVisual& visual);
// The visual's spin angle when it spins ("--spin-when" and a speed), else 0.
float VisualSpinAngle(const SkinRuntime& runtime, const SkinRoleVisual& visual);

// Background, vector shape and first available image of the visual. The opacity factor is clamped
// to 0..1; a shader-only decoration draws nothing while its "--shader-when" does not hold.
void PaintRoleVisualImage(WindowRenderScene& scene, SkinRuntime& runtime,
                          const SkinRoleVisual& visual, const RenderRect& rect,
                          const RenderRectF* clip, float opacity);
// The supplied picture fitted into a "--backdrop-artist" visual by its fit (0 cover, 1 contain on
// dark bands, 2 stretch), then the visual's own image over it; other visuals, or no drawable
// picture, paint as PaintRoleVisualImage.
void PaintCoverFitRole(WindowRenderScene& scene, SkinRuntime& runtime, const SkinRoleVisual& visual,
                       const RenderRect& rect, const std::shared_ptr<PixelImage>& image,
                       const RenderRectF* clip);
// The image over the rectangle with its source cropped symmetrically to the rectangle's shape.
void DrawImageCropToFill(WindowRenderScene& scene, const std::shared_ptr<PixelImage>& image,
                         const RenderRect& rect, float opacity, float rotation,
                         const RenderRectF* clip, MaskShape mask, float maskValue1);
// The image in nine cells by the visual's insets (source edges unscaled, destination edges
// scaled, corners never overlapping), stretched or, with "--nine-slice-tile", tiled.
void DrawNineSlice(WindowRenderScene& scene, const SceneImageRef& image,
                   const SkinRoleVisual& visual, const RenderRectF& dest, float opacity,
                   const RenderRectF* clip);
// One vector item of the visual's vector paint, its alphas scaled by the visual's alpha and the
// opacity factor.
void DrawRoleVectorShape(WindowRenderScene& scene, SkinRuntime& runtime,
                         const SkinRoleVisual& visual, const RenderRect& rect,
                         const RenderRectF* clip, float opacity);
