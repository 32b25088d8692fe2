/*
 * Paints the cover for one frame. PaintMainCoverRole works out the shape and angle, takes the
 * current picture from the source and passes both to CoverFade::Paint, which draws one or two
 * layers, each a cropped picture or the placeholder callback. The fade keeps its two pictures and
 * start time between frames and moves on only when Paint is called, so the caller has to repaint
 * for as long as the result is true.
 */
#include "windows/CoverView.h"

#include <algorithm>
#include <cmath>

#include "render/UiScriptHost.h"
#include "render/WindowRenderScene.h"
#include "render/painters/ImagePainters.h"
#include "render/painters/ScopedRoleShader.h"
#include "skin/SkinPackage.h"
#include "skin/SkinRoleVisual.h"
#include "skin/SkinRuntime.h"

namespace {

constexpr uint8_t kShapeCircle = 1;
constexpr uint8_t kShapeRounded = 2;
constexpr int32_t kDefaultRadiusDivisor = 8;
constexpr float kMinScriptAngle = 0.01f;
constexpr double kFadeMidpoint = 0.5;
constexpr const char* kPlaceholderId = "cover.placeholder";

// One layer at an opacity: the picture cropped to fill, or the placeholder for none.
void DrawLayer(WindowRenderScene& scene, const PixelImagePtr& image, const RenderRect& rect,
               const RenderRectF* clip, const CoverDrawShape& shape,
               const CoverPlaceholderPainter& placeholder, float opacity) {
  // Written as a negation so that NaN is skipped too. The incoming layer has opacity 0 at the
  // start of a fade and costs nothing then.
  if (!(opacity > 0)) return;
  if (CoverIsDrawable(image)) {
    DrawImageCropToFill(scene, image, rect, opacity, shape.angle, clip, shape.mask, shape.radius);
  } else if (placeholder) {
    placeholder(opacity);
  }
}

}  // namespace

bool CoverIsDrawable(const PixelImagePtr& image) { return image && image->IsDrawable(); }

bool SameCover(const PixelImagePtr& a, const PixelImagePtr& b) {
  const bool hasA = CoverIsDrawable(a);
  const bool hasB = CoverIsDrawable(b);
  // With one side missing, the two are equal only if the other is missing as well; ids are
  // compared only when both exist.
  if (!hasA || !hasB) return hasA == hasB;
  return a->id == b->id;
}

bool CoverFade::Paint(WindowRenderScene& scene, const PixelImagePtr& image, const RenderRect& rect,
                      const RenderRectF* clip, const CoverDrawShape& shape,
                      const CoverPlaceholderPainter& placeholder, uint64_t nowMs) {
  // An undrawable picture counts as none from here on, so losing it fades to the placeholder like
  // any other change.
  const PixelImagePtr shown = CoverIsDrawable(image) ? image : nullptr;
  if (!initialised_) {
    initialised_ = true;
    current_ = shown;
    previous_ = nullptr;
    fadeStart_ = 0;
    DrawLayer(scene, current_, rect, clip, shape, placeholder, 1.0f);
    return false;
  }
  if (SameCover(shown, current_)) {
    current_ = shown;  // renew the reference: the service may hand out a reloaded copy
  } else {
    // Only two layers are kept, so a change during a fade has to drop one. With A to B started at
    // 1000 ms, C arriving at 1100 (progress 0.33) fades from A, and at 1200 (0.67) from B.
    if (fadeStart_ != 0) {
      // The layer that dominates the running fade at this moment fades out from here.
      const double progress =
          std::min(static_cast<double>(nowMs - std::min(nowMs, fadeStart_)) / kCoverFadeMs, 1.0);
      previous_ = progress < kFadeMidpoint ? previous_ : current_;
    } else {
      previous_ = current_;
    }
    current_ = shown;
    // 0 means "no fade": a clock at 0 still starts one.
    fadeStart_ = std::max<uint64_t>(nowMs, 1);
  }

  if (fadeStart_ == 0) {
    DrawLayer(scene, current_, rect, clip, shape, placeholder, 1.0f);
    return false;
  }
  // The inner min keeps the unsigned subtraction from wrapping when the clock is behind the start,
  // as with nowMs 0 and a start of 1: progress is then 0.
  const double p = static_cast<double>(nowMs - std::min(nowMs, fadeStart_)) / kCoverFadeMs;
  if (p >= 1.0) {
    previous_ = nullptr;
    fadeStart_ = 0;
    DrawLayer(scene, current_, rect, clip, shape, placeholder, 1.0f);
    return false;
  }
  // Smoothstep easing: 75 ms in, p is 0.25 and e about 0.16, so the old layer is drawn at 0.84. At
  // p 0.5 both are at 0.5, which is why the midpoint decides the dominant layer.
  const float e = static_cast<float>((3.0 - 2.0 * p) * p * p);
  DrawLayer(scene, previous_, rect, clip, shape, placeholder, 1.0f - e);
  DrawLayer(scene, current_, rect, clip, shape, placeholder, e);
  return true;
}

// Clearing initialised_ makes the next Paint take its first-call branch; with the pictures alone
// cleared, the next one would fade in from the placeholder.
void CoverFade::Reset() {
  current_ = nullptr;
  previous_ = nullptr;
  initialised_ = false;
  fadeStart_ = 0;
}

CoverDrawShape CoverShapeOf(const SkinRuntime& runtime, const SkinRoleVisual& visual,
                            const RenderRect& rect, bool scriptActive, float scriptAngle) {
  CoverDrawShape out;
  if (visual.coverShape == kShapeCircle) {
    out.mask = MaskShape::Circle;
  } else if (visual.coverShape == kShapeRounded) {
    out.mask = MaskShape::RoundedRect;
    // At least 1 even for an empty rectangle. For 200 × 120 without a corner radius, m is 120 and
    // the radius 15; a set radius of 80 is capped at 60.
    const int32_t m = std::max(1, std::min(rect.Width(), rect.Height()));
    const int32_t radius =
        visual.cornerRadius >= 1 ? visual.cornerRadius : std::max(1, m / kDefaultRadiusDivisor);
    out.radius = static_cast<float>(std::min(radius, m / 2));
  }
  const float a = scriptActive && std::isfinite(scriptAngle) ? scriptAngle : 0.0f;
  const bool spins = visual.spinWhen != 0 && visual.spinSpeed != 0.0f;
  // A spinning cover adds the script's angle however small; a still one ignores up to 0.01 degrees
  // and keeps an angle of exactly 0.
  if (spins) {
    out.angle = SpinAngleOf(runtime, visual) + a;
  } else if (std::fabs(a) > kMinScriptAngle) {
    out.angle = a;
  }
  return out;
}

void PaintCoverPlaceholder(WindowRenderScene& scene, SkinRuntime& runtime, const RenderRect& rect,
                           const RenderRectF* clip, float opacity) {
  if (!runtime.package) return;
  const SkinRoleVisual* placeholder = runtime.package->FindVisual(kPlaceholderId);
  if (!placeholder || !runtime.IsVisible(kPlaceholderId)) return;
  const bool hasOwnPaint = placeholder->hasListBg || placeholder->vectorFillOn ||
                           placeholder->images.FirstAvailable() != nullptr;
  if (!hasOwnPaint) return;
  PaintRoleVisualImage(scene, runtime, *placeholder, rect, clip, opacity);
}

bool PaintMainCoverRole(CoverFade& fade, WindowRenderScene& scene, SkinRuntime& runtime,
                        const SkinRoleVisual& visual, const RenderRect& rect,
                        const RenderRectF* clip, CoverImageSource* source, bool playbackActive,
                        uint64_t nowMs) {
  // Returns before the fade is touched, so its pictures and start time stay as they were.
  if (rect.Width() < kMinCoverSide || rect.Height() < kMinCoverSide) return false;
  const UiScriptHost& script = CurrentUiScriptHost();
  const bool scriptActive = script.IsActive();
  const CoverDrawShape shape = CoverShapeOf(runtime, visual, rect, scriptActive,
                                            scriptActive ? script.RoleAngle(visual.id) : 0.0f);
  PixelImagePtr image = source ? source->CurrentImage(nowMs) : nullptr;
  if (!CoverIsDrawable(image)) {
    image = nullptr;
    // Repeated on each paint until the picture is drawable; this frame still shows the
    // placeholder.
    if (source && playbackActive) source->EnsureCurrentImageResident();
  }
  // The callback captures by reference, which works because Paint calls it before returning and
  // does not store it.
  return fade.Paint(
      scene, image, rect, clip, shape,
      [&](float opacity) { PaintCoverPlaceholder(scene, runtime, rect, clip, opacity); }, nowMs);
}
