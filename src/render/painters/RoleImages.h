#pragma once
// The image choices every built-in painter shares: the state image of an interaction state, the
// play-mode image, the hover-breathe frame of a hovered image, and drawing a visual's normal image
// whole or through a clip box. UI thread.

#include <cstdint>
#include <memory>

#include "image/PixelImage.h"
#include "image/RenderRect.h"
#include "image/RenderRectF.h"
#include "render/painters/GpuRoleState.h"

struct RoleImageSet;
struct SkinRoleVisual;
struct SkinRuntime;
class WindowRenderScene;

// The image of the state: the first filled slot of the state's order, else its last slot
// (pressed: Active, Hover, Normal, then Checked; checked and pressed: CheckedHover, Active,
// Checked, Hover, then Normal; and so on).
std::shared_ptr<PixelImage> ChooseStateImage(const RoleImageSet& images, const GpuRoleState& state);
// Active while pressed, Hover while hovered, else the mode's image (1 loop all, 2 shuffle,
// 3 loop one, any other sequential), each when filled; else the first available image.
std::shared_ptr<PixelImage> ChoosePlayModeImage(const RoleImageSet& images, int mode,
                                                const GpuRoleState& state);

// Frames of the hover-breathe effect per period of a breathing visual.
inline constexpr int kHoverBreatheSteps = 32;
// While a "--hover-breathe" visual is hovered and not pressed: the image with its alpha pulsing
// at the phase of the runtime's clock over the visual's period (2 s when 0.05 or less). A period
// has 32 frames, made once per image and step and reused (a BC7 image is decoded into a copy
// first). The frames of one image hold at most 16 MiB: a larger image has fewer, coarser steps,
// and one whose single frame does not fit is not breathed. Otherwise, or when a frame cannot be
// made, the image itself.
std::shared_ptr<PixelImage> HoverBreatheImage(const SkinRuntime& runtime,
                                              const SkinRoleVisual& visual,
                                              const GpuRoleState& state,
                                              const std::shared_ptr<PixelImage>& image);
// Drops every kept hover-breathe frame (tests; a skin reload lets them expire by themselves).
void ClearHoverBreatheFrames();

// The visual's Normal image over the rectangle (source: the image's pixels, null for all),
// under the visual's role shader; "cover.placeholder" keeps its texture while the image lives.
void DrawRoleImage(WindowRenderScene& scene, const SkinRoleVisual& visual, const RenderRect& rect,
                   float opacity, const RenderRectF* clip, const RenderRectF* source);
// The part of the visual's image, stretched over (x, y, w, h), that falls inside the clip box
// (cl, ct, cr, cb).
void DrawRoleImagePart(WindowRenderScene& scene, const SkinRoleVisual& visual, int32_t x, int32_t y,
                       int32_t w, int32_t h, int32_t cl, int32_t ct, int32_t cr, int32_t cb,
                       float opacity, const RenderRectF* clip);
