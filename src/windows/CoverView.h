#pragma once
// The cover of the main window's "main.cover" visual: the picture the cover service currently
// offers, cropped to fill the visual (optionally a circle or a rounded rectangle, spinning or
// turned by the UI effect script), cross-fading over 300 ms when the picture changes and showing
// the skin's "cover.placeholder" where there is none. The fade state lives in a CoverFade the
// main window owns. UI thread.

#include <cstdint>
#include <functional>

#include "image/PixelImage.h"
#include "image/RenderRect.h"
#include "image/RenderRectF.h"
#include "render/SceneItem.h"

struct SkinRoleVisual;
struct SkinRuntime;
class WindowRenderScene;

// What the cover view asks of the cover service; the application implements it over the
// cover-art service and its ready message.
class CoverImageSource {
 public:
  virtual ~CoverImageSource() = default;
  // The picture to show now (null or not drawable: none); nowMs is the process clock.
  virtual PixelImagePtr CurrentImage(uint64_t nowMs) = 0;
  // The renderer let the current picture go: bring it back and announce it when ready.
  virtual void EnsureCurrentImageResident() = 0;
};

// Draws a layer of "no picture" at an opacity (0..1).
using CoverPlaceholderPainter = std::function<void(float opacity)>;

inline constexpr uint64_t kCoverFadeMs = 300;
inline constexpr int32_t kMinCoverSide = 16;

// How a cover picture is drawn.
struct CoverDrawShape {
  MaskShape mask = MaskShape::None;
  float radius = 0;  // corner radius of a rounded rectangle
  float angle = 0;   // rotation, degrees
};

class CoverFade {
 public:
  // Draws the picture (null or not drawable: the placeholder) at nowMs (the process clock), cross
  // -fading from the previous one; true while a cross-fade runs (the window keeps animating).
  bool Paint(WindowRenderScene& scene, const PixelImagePtr& image, const RenderRect& rect,
             const RenderRectF* clip, const CoverDrawShape& shape,
             const CoverPlaceholderPainter& placeholder, uint64_t nowMs);
  // Back to the state before the first picture: both pictures released, no fade; the next
  // picture shows at once. For a skin being applied and the window going away.
  void Reset();

  bool Initialised() const { return initialised_; }
  bool Fading() const { return fadeStart_ != 0; }
  const PixelImagePtr& Current() const { return current_; }
  const PixelImagePtr& Previous() const { return previous_; }

 private:
  PixelImagePtr current_;
  PixelImagePtr previous_;
  bool initialised_ = false;
  uint64_t fadeStart_ = 0;  // ms; 0 when no fade runs
};

// Whether a picture can be drawn (PixelImage::IsDrawable of a non-null image).
bool CoverIsDrawable(const PixelImagePtr& image);
// The same picture: both absent, or both present with the same image id.
bool SameCover(const PixelImagePtr& a, const PixelImagePtr& b);
// Shape and corner radius of the visual at the rectangle's size ("--cover-shape",
// "--corner-radius"); the angle from its spin and the script's angle for it.
CoverDrawShape CoverShapeOf(const SkinRuntime& runtime, const SkinRoleVisual& visual,
                            const RenderRect& rect, bool scriptActive, float scriptAngle);
// Draws "cover.placeholder" into the rectangle at the opacity when it exists, is visible and has
// something of its own to draw.
void PaintCoverPlaceholder(WindowRenderScene& scene, SkinRuntime& runtime, const RenderRect& rect,
                           const RenderRectF* clip, float opacity);

// The whole "main.cover" entry of the main window's role painter. Rectangles below 16 px on a
// side draw nothing. A picture that is not drawable is none, and while playback is active the
// source is asked to bring it back. The UI effect script's angle for the visual (while the script
// is active) turns the picture. True while a cross-fade runs.
bool PaintMainCoverRole(CoverFade& fade, WindowRenderScene& scene, SkinRuntime& runtime,
                        const SkinRoleVisual& visual, const RenderRect& rect,
                        const RenderRectF* clip, CoverImageSource* source, bool playbackActive,
                        uint64_t nowMs);
