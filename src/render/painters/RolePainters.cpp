/*
 * Paints an interactive visual from its state. PaintRoleVisual picks one picture by the visual's
 * kind, lets it breathe, and draws it nine-sliced or placed by design size, with a text standing
 * in for a missing LED picture. PaintPlayModeRole instead layers a base image, the icon of the
 * shown mode and a switch part, later ones over earlier ones. Both open a role shader scope first,
 * so what they add to the scene falls inside it.
 */
#include "render/painters/RolePainters.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "render/WindowRenderScene.h"
#include "render/painters/ImagePainters.h"
#include "render/painters/LocalizeIfKey.h"
#include "render/painters/RoleImages.h"
#include "render/painters/ScopedRoleShader.h"
#include "render/painters/TextPainters.h"
#include "skin/SkinPackage.h"
#include "skin/SkinRoleVisual.h"
#include "skin/SkinRuntime.h"

namespace {

using S = VisualState;

constexpr float kByteMax = 255.0f;
constexpr uint32_t kDefaultLedColor = 0xF8F0E8;
constexpr uint32_t kUnlitPercent = 45;
constexpr int32_t kLitWeight = 700;
constexpr int32_t kUnlitWeight = 400;
constexpr char16_t kDefaultLedText[] = u"LED";
constexpr float kPointSamplingTolerance = 0.5f;

// Rectangle size over design size, 1 when the design size is not positive.
float AxisScale(int32_t rectSize, int32_t designSize) {
  return designSize > 0 ? static_cast<float>(rectSize) / static_cast<float>(designSize) : 1.0f;
}

// Scales each of the three low bytes to 45 percent, rounding down, and leaves the top byte zero:
// 0xF8F0E8 becomes 0x6F6C68.
uint32_t Dimmed(uint32_t color) {
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    out |= ((color >> shift & 0xFF) * kUnlitPercent / 100) << shift;
  }
  return out;
}

std::shared_ptr<PixelImage> PlayStateImage(const RoleImageSet& images, uint8_t playState) {
  // Any state other than 1 and 2 counts as stopped.
  const S slot = playState == 1 ? S::Playing : playState == 2 ? S::Paused : S::Stopped;
  if (images[slot]) return images[slot];
  return images.FirstAvailable();
}

// The key looks up a visual's "parts" map and the suffix ends the default id. They are kept apart
// because the keys use hyphens and the ids underscores.
struct ModePart {
  const char* key;
  const char* suffix;
};

// By PlayModeVisual: 0 sequential, 1 loop all, 2 shuffle, 3 loop one.
constexpr ModePart kModeParts[4] = {
    {"sequential", "sequential"},
    {"loop-all", "loop_all"},
    {"shuffle", "shuffle"},
    {"loop-one", "loop_one"},
};

// The part's visual id: the "parts" entry of the key when it is not empty, else id.suffix.
std::string PartId(const SkinRoleVisual& visual, const char* key, const char* suffix) {
  const auto it = visual.parts.find(key);
  if (it != visual.parts.end() && !it->second.empty()) return it->second;
  return visual.id + "." + suffix;
}

// The part visual's normal image into the rectangle at its own alpha, when it is shown.
void DrawPart(WindowRenderScene& scene, SkinRuntime& runtime, const std::string& id,
              const RenderRect& rect, const RenderRectF* clip) {
  const SkinRoleVisual* part = runtime.package ? runtime.package->FindVisual(id) : nullptr;
  if (!part || !runtime.IsVisible(id)) return;
  DrawRoleImage(scene, *part, rect, runtime.VisualAlpha(id) / kByteMax, clip, nullptr);
}

}  // namespace

void PaintRoleVisual(WindowRenderScene& scene, SkinRuntime& runtime, const SkinRoleVisual& visual,
                     const RenderRect& rect, const GpuRoleState& state, const RenderRectF* clip) {
  const RenderRectF dest = rect.ToFloat();
  // The destructor pops the shader at whichever return below is taken.
  ScopedRoleShader shader(scene, visual, dest);
  // Drawn before the picture so that the picture lies on top. A button without a picture still
  // shows this shape.
  if ((visual.kind == SkinVisualKind::Button || visual.kind == SkinVisualKind::Toggle) &&
      visual.vectorFillOn) {
    DrawRoleVectorShape(scene, runtime, visual, rect, clip, 1.0f);
  }

  std::shared_ptr<PixelImage> image;
  if (visual.kind == SkinVisualKind::PlayState) {
    image = PlayStateImage(visual.images, state.playState);
  } else if (visual.kind == SkinVisualKind::PlayMode) {
    const PlayModeVisual shown =
        runtime.ShownPlayMode(visual, static_cast<PlayModeVisual>(state.playMode));
    image = ChoosePlayModeImage(visual.images, static_cast<int>(shown), state);
  } else {
    image = ChooseStateImage(visual.images, state);
  }
  // A null image passes through unchanged, so one test below covers a missing picture of any kind.
  image = HoverBreatheImage(runtime, visual, state, image);

  if (!image) {
    if (visual.kind != SkinVisualKind::Led || !visual.textDisplay) return;
    const std::u16string text =
        visual.content.empty() ? std::u16string(kDefaultLedText) : LocalizeIfKey(visual.content);
    const uint32_t base = visual.hasColor ? visual.color : kDefaultLedColor;
    const bool lit = state.checked != 0;
    // The text painter gets the alpha as the runtime gives it, while the image calls below divide
    // it by 255 first.
    PaintTextRole(scene, visual, rect, text, lit ? base : Dimmed(base),
                  runtime.VisualAlpha(visual.id), lit ? kLitWeight : kUnlitWeight, clip);
    return;
  }

  const SceneImageRef ref = SceneImageRef::From(image);
  const float opacity = runtime.VisualAlpha(visual.id) / kByteMax;
  // This path returns before the spin angle is read, so a nine-sliced picture is not rotated.
  if (HasNineSlice(visual)) {
    DrawNineSlice(scene, ref, visual, dest, opacity, clip);
    return;
  }

  // The design size prefers the visual's own size and falls back to the image set's, while the
  // base size prefers them the other way round. The design size sets the scale; the base size can
  // set the extent a picture covers.
  const int32_t designW = visual.width > 0 ? visual.width : visual.images.imageWidth;
  const int32_t designH = visual.height > 0 ? visual.height : visual.images.imageHeight;
  const int32_t baseW = visual.images.imageWidth > 0 ? visual.images.imageWidth : visual.width;
  const int32_t baseH = visual.images.imageHeight > 0 ? visual.images.imageHeight : visual.height;
  const float rw = std::max(0.0f, dest.right - dest.left);
  const float rh = std::max(0.0f, dest.bottom - dest.top);
  // A rectangle 150 wide for a design width of 100 gives 1.5. Without a positive design size the
  // scale is 1.
  const float sx = designW > 0 ? rw / static_cast<float>(designW) : 1.0f;
  const float sy = designH > 0 ? rh / static_cast<float>(designH) : 1.0f;
  const float iw = static_cast<float>(image->width);
  const float ih = static_cast<float>(image->height);
  RenderRectF placed;
  // A picture larger than the design box on either axis keeps its scaled size and is centred, so
  // it overhangs evenly: 120 wide in a rectangle of 100 at scale 1 starts 10 pixels to the left of
  // it.
  if (image->width > designW || image->height > designH) {
    const float w = iw * sx;
    const float h = ih * sy;
    placed.left = dest.left + (rw - w) * 0.5f;
    placed.top = dest.top + (rh - h) * 0.5f;
    placed.right = placed.left + w;
    placed.bottom = placed.top + h;
  } else if (baseW > 0 && baseH > 0 && (baseW != image->width || baseH != image->height)) {
    // The picture's pixel size differs from the size recorded for the set, so the recorded one
    // decides: 64 pixels in a set recorded as 48 cover 48 * sx, given a design width of at least
    // 64.
    placed = {dest.left, dest.top, dest.left + baseW * sx, dest.top + baseH * sy};
  } else {
    // A picture smaller than the design box stays at the top left and is not stretched to fill it.
    placed = {dest.left, dest.top, dest.left + iw * sx, dest.top + ih * sy};
  }
  // Point sampling is used only when the placed size is within half a pixel of the image's own
  // size on both axes. The position plays no part in the test.
  const bool point = std::fabs(placed.right - placed.left - iw) < kPointSamplingTolerance &&
                     std::fabs(placed.bottom - placed.top - ih) < kPointSamplingTolerance;
  scene.DrawImage(ref, placed, nullptr, opacity, VisualSpinAngle(runtime, visual), clip, point,
                  MaskShape::None, 0, 0);
}

void PaintPlayModeRole(WindowRenderScene& scene, SkinRuntime& runtime, const SkinRoleVisual& visual,
                       const RenderRect& rect, const GpuRoleState& state, const RenderRectF* clip) {
  ScopedRoleShader shader(scene, visual, rect.ToFloat());
  const RoleImageSet& images = visual.images;
  std::shared_ptr<PixelImage> base;
  // Unlike ChoosePlayModeImage, a pressed visual without an Active image takes Hover even when the
  // hover flag is off.
  if (state.pressed && images[S::Active]) {
    base = images[S::Active];
  } else if ((state.pressed || state.hover) && images[S::Hover]) {
    base = images[S::Hover];
  } else if (images[S::Normal]) {
    base = images[S::Normal];
  } else {
    // The last resort, which may be null; the other mode slots are not tried.
    base = images[S::Sequential];
  }
  base = HoverBreatheImage(runtime, visual, state, base);
  // A missing base does not end the painting: the icon and switch parts below are still drawn.
  if (base) {
    scene.DrawImage(SceneImageRef::From(base), rect.ToFloat(), nullptr,
                    runtime.VisualAlpha(visual.id) / kByteMax, 0, clip, false, MaskShape::None, 0,
                    0);
  }

  const PlayModeVisual mode = static_cast<PlayModeVisual>(state.playMode);
  const int shown = static_cast<int>(runtime.ShownPlayMode(visual, mode));
  // A mode outside the table takes the sequential row, which keeps the index in range.
  const ModePart& part = kModeParts[shown >= 0 && shown < 4 ? shown : 0];
  const float sx = AxisScale(rect.Width(), visual.width);
  const float sy = AxisScale(rect.Height(), visual.height);
  // The offsets are in design units: 3 in a rectangle 60 wide for a design width of 40 becomes 4.5
  // and rounds to 5. The icon's box is moved by them and keeps its size.
  const int32_t dx = static_cast<int32_t>(std::lroundf(visual.playModeIconOffsetX * sx));
  const int32_t dy = static_cast<int32_t>(std::lroundf(visual.playModeIconOffsetY * sy));
  const RenderRect icon{rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy};
  DrawPart(scene, runtime, PartId(visual, part.key, part.suffix), icon, clip);

  // A mask of 0 is read as 1. The test takes the mode from the state and not the shown one, so a
  // mode whose bit is not in the mask gets no switch part.
  const int32_t mask = visual.playModes != 0 ? visual.playModes : 1;
  if (PlayModeBit(mode) & mask) {
    DrawPart(scene, runtime, PartId(visual, "switch", "switch"), rect, clip);
  }
}
