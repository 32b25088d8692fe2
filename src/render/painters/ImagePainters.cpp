/*
 * Paints the image side of skin visuals into a WindowRenderScene: background colour, vector shape
 * and then picture, each later layer over the earlier ones. PaintRoleVisualImage handles a
 * visual's own image, while PaintCoverFitRole puts a supplied cover under the visual's frame and
 * falls back to the former when it has no cover to draw. Both hold a ScopedRoleShader across their
 * draws and send the visual's image through DrawVisualImage, which picks nine slices or one whole
 * draw. The remaining functions compute source and target rectangles, or gather the vector
 * parameters, for the scene's draw calls.
 */
#include "render/painters/ImagePainters.h"

#include <algorithm>
#include <cmath>

#include "foundation/MulDiv.h"
#include "render/WindowRenderScene.h"
#include "render/painters/PainterScale.h"
#include "render/painters/ScopedRoleShader.h"
#include "skin/SkinRoleVisual.h"
#include "skin/SkinRuntime.h"

namespace {

constexpr char kCoverPlaceholderId[] = "cover.placeholder";
constexpr uint32_t kContainBandColor = 0x141212;
constexpr uint8_t kFitContain = 1;
constexpr uint8_t kFitStretch = 2;
constexpr float kByteMax = 255.0f;
constexpr int32_t kPlaying = 1;
constexpr int32_t kPaused = 2;

// The alpha byte of a colour alpha under a visual alpha A (0..255): (alpha x A + 127) / 255.
uint8_t ScaledAlpha(uint8_t alpha, int32_t a) {
  // Adding 127 before the division rounds to the nearest value: 200 under 200 gives 40127 / 255 =
  // 157, where plain truncation of 40000 / 255 would give 156.
  return static_cast<uint8_t>((alpha * a + 127) / 255);
}

// The visual's alpha times an opacity factor 0..1, rounded.
int32_t CombinedAlpha(SkinRuntime& runtime, const SkinRoleVisual& visual, float opacity) {
  // The cast truncates, so the added 0.5 does the rounding: alpha 255 at opacity 0.5 gives 127.5 +
  // 0.5 = 128. This holds for non-negative factors, so callers clamp the opacity first.
  return static_cast<int32_t>(runtime.VisualAlpha(visual.id) * opacity + 0.5f);
}

// A shader-only decoration (a shader, no image) draws only while its condition holds.
bool ShaderGateOpen(const SkinRoleVisual& visual) {
  // Visuals of another kind, without a shader or with an image are not gated and draw in any play
  // state.
  if (visual.kind != SkinVisualKind::Decoration || visual.shader.empty() ||
      visual.images.FirstAvailable()) {
    return true;
  }
  const int state = CurrentPlayState();
  return visual.ShaderWhenActive(state == kPlaying, state == kPaused);
}

// The visual's image over the rectangle: nine-sliced, or whole with a rotation.
void DrawVisualImage(WindowRenderScene& scene, const SceneImageRef& ref,
                     const SkinRoleVisual& visual, const RenderRectF& dest, float opacity,
                     float rotation, const RenderRectF* clip) {
  // The nine-slice path takes no rotation, so a visual with a positive inset stays upright
  // whatever spin or script angle was computed for it.
  if (HasNineSlice(visual)) {
    DrawNineSlice(scene, ref, visual, dest, opacity, clip);
  } else {
    scene.DrawImage(ref, dest, nullptr, opacity, rotation, clip, false, MaskShape::None, 0, 0);
  }
}

// The lowest byte of the colour becomes the first component, so 0x0000FF gives 1, 0, 0. The
// components are not multiplied by the alpha, unlike the colours made for FillRect.
RenderColorF StraightColor(uint32_t color, uint8_t alpha) {
  return {static_cast<float>(color & 0xFF) / kByteMax,
          static_cast<float>(color >> 8 & 0xFF) / kByteMax,
          static_cast<float>(color >> 16 & 0xFF) / kByteMax, static_cast<float>(alpha) / kByteMax};
}

}  // namespace

// One positive inset is enough. Negative insets do not count here, and DrawNineSlice treats them
// as 0.
bool HasNineSlice(const SkinRoleVisual& visual) {
  return std::any_of(visual.nineSlice.begin(), visual.nineSlice.end(),
                     [](int32_t inset) { return inset > 0; });
}

// Both a spin condition and a speed must be set; otherwise the angle is 0 and SpinAngleOf is not
// called.
float VisualSpinAngle(const SkinRuntime& runtime, const SkinRoleVisual& visual) {
  return visual.spinWhen != 0 && visual.spinSpeed != 0 ? SpinAngleOf(runtime, visual) : 0.0f;
}

void PaintRoleVisualImage(WindowRenderScene& scene, SkinRuntime& runtime,
                          const SkinRoleVisual& visual, const RenderRect& rect,
                          const RenderRectF* clip, float opacity) {
  // A closed gate leaves before the background and the vector shape as well, so the whole visual
  // disappears, not just its shader.
  if (!ShaderGateOpen(visual)) return;
  opacity = std::clamp(opacity, 0.0f, 1.0f);
  // Written as a negation so that a NaN opacity, which passes through the clamp unchanged, also
  // ends here.
  if (!(opacity > 0)) return;
  const RenderRectF dest = rect.ToFloat();
  // The object lives until the function returns, so its scope spans the background, the shape and
  // the image alike.
  ScopedRoleShader shader(scene, visual, dest);
  if (visual.hasListBg) {
    const uint8_t a = ScaledAlpha(visual.listBgAlpha, CombinedAlpha(runtime, visual, opacity));
    scene.FillRect(dest, MakePremultipliedColor(visual.listBg, a), clip);
  }
  if (visual.vectorFillOn) DrawRoleVectorShape(scene, runtime, visual, rect, clip, opacity);
  const std::shared_ptr<PixelImage> image = visual.images.FirstAvailable();
  // The background and the vector shape are already drawn at this point, so a visual without an
  // image still shows them.
  if (!image) return;
  SceneImageRef ref = SceneImageRef::From(image);
  if (visual.id == kCoverPlaceholderId) ref.keepWhileAlive = true;
  const float imageOpacity = runtime.VisualAlpha(visual.id) / kByteMax * opacity;
  float rotation = VisualSpinAngle(runtime, visual);
  UiScriptHost& script = CurrentUiScriptHost();
  // For decorations the angle set by an active script is added to the visual's own spin and does
  // not replace it.
  if (visual.kind == SkinVisualKind::Decoration && script.IsActive()) {
    rotation += script.RoleAngle(visual.id);
  }
  DrawVisualImage(scene, ref, visual, dest, imageOpacity, rotation, clip);
}

void PaintCoverFitRole(WindowRenderScene& scene, SkinRuntime& runtime, const SkinRoleVisual& visual,
                       const RenderRect& rect, const std::shared_ptr<PixelImage>& image,
                       const RenderRectF* clip) {
  // Without a drawable cover, or on a visual not marked for one, the visual is painted like any
  // other, at full opacity.
  if (!visual.backdropArtist || !image || !image->IsDrawable()) {
    PaintRoleVisualImage(scene, runtime, visual, rect, clip, 1.0f);
    return;
  }
  const RenderRectF dest = rect.ToFloat();
  ScopedRoleShader shader(scene, visual, dest);
  const std::shared_ptr<PixelImage>& frame = visual.images[VisualState::Normal];
  // The background colour is used only when there is no frame image. With a frame, only the
  // contain fit fills the rectangle, because its bands would otherwise stay unpainted; the other
  // fits cover the whole rectangle with the picture.
  if (visual.hasListBg && !frame) {
    scene.FillRect(dest, MakePremultipliedColor(visual.listBg, 255), clip);
  } else if (visual.backdropFit == kFitContain) {
    scene.FillRect(dest, MakePremultipliedColor(kContainBandColor, 255), clip);
  }
  if (visual.vectorFillOn) DrawRoleVectorShape(scene, runtime, visual, rect, clip, 1.0f);

  const SceneImageRef picture = SceneImageRef::From(image);
  if (visual.backdropFit == kFitContain) {
    const int32_t iw = image->width;
    const int32_t ih = image->height;
    const int32_t rw = rect.Width();
    const int32_t rh = rect.Height();
    RenderRect fitted = rect;
    // Compares the proportions by cross-multiplying, in 64 bits so that large sizes cannot
    // overflow. An image of 1600 x 800 in a 300 x 300 rectangle gives 240000 < 480000, so it takes
    // the full width, a height of 800 x 300 / 1600 = 150 and a top offset of (300 - 150) / 2 = 75.
    if (int64_t{ih} * rw < int64_t{iw} * rh) {
      // At least one pixel remains for extreme shapes: 4000 x 1 at a width of 300 would otherwise
      // shrink to a height of 0.
      const int32_t h = std::max(1, MulDiv(ih, rw, iw));
      fitted.top = rect.top + (rh - h) / 2;
      fitted.bottom = fitted.top + h;
    } else {
      const int32_t w = std::max(1, MulDiv(iw, rh, ih));
      fitted.left = rect.left + (rw - w) / 2;
      fitted.right = fitted.left + w;
    }
    scene.DrawImage(picture, fitted.ToFloat(), nullptr, 1, 0, clip, false, MaskShape::None, 0, 0);
  } else if (visual.backdropFit == kFitStretch) {
    scene.DrawImage(picture, dest, nullptr, 1, 0, clip, false, MaskShape::None, 0, 0);
  } else {
    DrawImageCropToFill(scene, image, rect, 1, 0, clip, MaskShape::None, 0);
  }

  // The frame goes on last, over the picture. It alone takes the visual's spin, and its alpha
  // comes from the visual, while the picture is drawn upright at full opacity.
  if (frame) {
    DrawVisualImage(scene, SceneImageRef::From(frame), visual, dest,
                    runtime.VisualAlpha(visual.id) / kByteMax, VisualSpinAngle(runtime, visual),
                    clip);
  }
}

void DrawImageCropToFill(WindowRenderScene& scene, const std::shared_ptr<PixelImage>& image,
                         const RenderRect& rect, float opacity, float rotation,
                         const RenderRectF* clip, MaskShape mask, float maskValue1) {
  // The rectangle sizes are divisors below, so an empty rectangle has to leave here.
  if (!image || !image->IsDrawable() || rect.Width() < 1 || rect.Height() < 1 || !(opacity > 0)) {
    return;
  }
  const int64_t iw = image->width;
  const int64_t ih = image->height;
  const int64_t rw = rect.Width();
  const int64_t rh = rect.Height();
  RenderRectF source;
  // The image is relatively wider than the rectangle, so its sides are cropped and its full height
  // is kept. For 1600 x 900 in 300 x 300 the source width is 900 x 300 / 300 = 900, from 350 to
  // 1250. The other branch crops top and bottom in the same way.
  if (iw * rh > ih * rw) {
    const float sw = static_cast<float>(ih) * static_cast<float>(rw) / static_cast<float>(rh);
    source.left = (static_cast<float>(iw) - sw) * 0.5f;
    source.right = source.left + sw;
    source.bottom = static_cast<float>(ih);
  } else {
    const float sh = static_cast<float>(iw) * static_cast<float>(rh) / static_cast<float>(rw);
    source.top = (static_cast<float>(ih) - sh) * 0.5f;
    source.bottom = source.top + sh;
    source.right = static_cast<float>(iw);
  }
  scene.DrawImage(SceneImageRef::From(image), rect.ToFloat(), &source, opacity, rotation, clip,
                  false, mask, maskValue1, 0);
}

void DrawNineSlice(WindowRenderScene& scene, const SceneImageRef& image,
                   const SkinRoleVisual& visual, const RenderRectF& dest, float opacity,
                   const RenderRectF* clip) {
  if (image.id == 0 || image.width <= 0 || image.height <= 0 || dest.IsEmpty()) return;
  const auto inset = [&](int i) { return std::max(visual.nineSlice[i], 0); };
  // Insets are image pixels in the source but scaled lengths in the target, so the borders follow
  // the painter scale while the cut lines in the image stay put.
  const auto scaled = [&](int i) { return static_cast<float>(ScalePainterLength(inset(i))); };
  const float w = static_cast<float>(image.width);
  const float h = static_cast<float>(image.height);
  const float dw = dest.right - dest.left;
  const float dh = dest.bottom - dest.top;
  // nineSlice is top, right, bottom, left.
  const float sl = std::min(w, static_cast<float>(inset(3)));
  // The left inset is served first and the right one gets what is left: in an image 100 wide,
  // insets of 70 and 50 become 70 and 30, and the middle column is empty. This keeps the cut lines
  // in ascending order.
  const float sr = std::min(w - sl, static_cast<float>(inset(1)));
  const float st = std::min(h, static_cast<float>(inset(0)));
  const float sb = std::min(h - st, static_cast<float>(inset(2)));
  // The left border may take at most half the target and the right one the remainder. With a width
  // of 30, borders of 20 and 20 become 15 and 15, while 5 and 40 become 5 and 25. Top and bottom
  // work the same way.
  const float dl = std::min(dw / 2, scaled(3));
  const float dr = std::min(dw - dl, scaled(1));
  const float dt = std::min(dh / 2, scaled(0));
  const float db = std::min(dh - dt, scaled(2));
  const float sx[4] = {0, sl, w - sr, w};
  const float sy[4] = {0, st, h - sb, h};
  const float dx[4] = {dest.left, dest.left + dl, dest.right - dr, dest.right};
  const float dy[4] = {dest.top, dest.top + dt, dest.bottom - db, dest.bottom};

  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      const RenderRectF src{sx[c], sy[r], sx[c + 1], sy[r + 1]};
      const RenderRectF cell{dx[c], dy[r], dx[c + 1], dy[r + 1]};
      if (src.IsEmpty() || cell.IsEmpty()) continue;
      const float srcW = src.right - src.left;
      const float srcH = src.bottom - src.top;
      const float cellW = cell.right - cell.left;
      const float cellH = cell.bottom - cell.top;
      // Only the middle column repeats across and only the middle row repeats down, at the
      // source's own pixel size. Elsewhere the tile equals the cell, so a corner comes out as a
      // single piece.
      const float tileW = c == 1 ? srcW : cellW;
      const float tileH = r == 1 ? srcH : cellH;
      if (visual.nineSliceTile && !(tileW > 0 && tileH > 0)) continue;
      const double across = std::ceil(static_cast<double>(cellW) / tileW);
      const double down = std::ceil(static_cast<double>(cellH) / tileH);
      // Too many tiles fall back to one stretched draw, which bounds the number of draw calls.
      // Counting in double and negating the test keeps huge or NaN counts away from the integer
      // casts below.
      if (!visual.nineSliceTile || !(across * down <= kMaxNineSliceTiles)) {
        scene.DrawImage(image, cell, &src, opacity, 0, clip, false, MaskShape::None, 0, 0);
        continue;
      }
      // Counted steps: a float position could stop advancing far from the origin.
      for (int j = 0; j < static_cast<int>(down); ++j) {
        const float y = cell.top + j * tileH;
        const float ph = std::min(cell.bottom - y, tileH);
        for (int i = 0; i < static_cast<int>(across); ++i) {
          const float x = cell.left + i * tileW;
          // The last tile is cut to fit, and its source with it, so the pattern is not squeezed: a
          // cell 100 wide with tiles of 32 takes four, the last 100 - 96 = 4 wide.
          const float pw = std::min(cell.right - x, tileW);
          if (!(pw > 0 && ph > 0)) continue;
          const RenderRectF piece{src.left, src.top, src.left + (c == 1 ? pw : srcW),
                                  src.top + (r == 1 ? ph : srcH)};
          scene.DrawImage(image, {x, y, x + pw, y + ph}, &piece, opacity, 0, clip, true,
                          MaskShape::None, 0, 0);
        }
      }
    }
  }
}

void DrawRoleVectorShape(WindowRenderScene& scene, SkinRuntime& runtime,
                         const SkinRoleVisual& visual, const RenderRect& rect,
                         const RenderRectF* clip, float opacity) {
  // The clamp keeps the combined alpha from exceeding the visual's own, so each point's scaled
  // alpha still fits its byte. Whether the shape is switched on is tested by the callers, not
  // here.
  const int32_t a = CombinedAlpha(runtime, visual, std::clamp(opacity, 0.0f, 1.0f));
  VectorGradientParams p;
  for (int i = 0; i < VectorGradientParams::kPointCount; ++i) {
    // The visual's alpha and the opacity reach the shape only through these point colours; the
    // scene call below takes no separate opacity.
    p.fillColors[i] =
        StraightColor(visual.vectorFillColors[i], ScaledAlpha(visual.vectorFillAlphas[i], a));
    p.strokeColors[i] =
        StraightColor(visual.vectorStrokeColors[i], ScaledAlpha(visual.vectorStrokeAlphas[i], a));
  }
  p.fillEnabled = visual.vectorFillPointOn;
  p.strokeEnabled = visual.vectorStrokePointOn;
  p.paintMode = visual.vectorFillMode;
  p.pattern = visual.vectorFillPattern;
  p.squareSize = visual.vectorGridSize;
  p.dotSize = visual.vectorDotSize;
  p.patternGap = visual.vectorPatternGap;
  p.fillFlow = visual.vectorFlow;
  p.fillAlphaFollowsFlow = visual.vectorAlphaFlow;
  p.fillFlowStyle = visual.vectorFlowMode;
  p.fillFlowSpeed = visual.vectorFlowSpeed;
  p.fillFlowAngle = visual.vectorFlowDirection;
  p.strokeUsesFillColors = visual.vectorStrokeUseFill;
  p.strokeFlow = visual.vectorStrokeFlow;
  p.strokeAlphaFollowsFlow = visual.vectorStrokeAlphaFlow;
  p.strokeFlowStyle = visual.vectorStrokeFlowMode;
  p.strokeFlowSpeed = visual.vectorStrokeFlowSpeed;
  p.strokeFlowAngle = visual.vectorStrokeFlowDirection;
  p.strokeWidth = visual.vectorStrokeWidth;
  p.cornerRadius = visual.vectorCornerRadius;
  p.ellipse = visual.vectorEllipse ? 1 : 0;
  scene.FillVectorGradient(rect.ToFloat(), p, clip);
}
