/*
 * Paints a horizontal slider, a rotary knob and a row of vertical equaliser bands from separate
 * track, fill and thumb visuals. Both painters first settle the part ids and let FindParts look up
 * the visuals and their visibility. For sliders and bands, the value then becomes a position
 * within the inset travel, which cuts off the fill and centres the thumb drawn over it. The knob
 * has no travel: its fill is a sector and its thumb turns by an angle.
 */
#include "render/painters/SliderPainters.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "render/WindowRenderScene.h"
#include "render/painters/PainterScale.h"
#include "render/painters/RoleImages.h"
#include "render/painters/RolePainters.h"
#include "render/painters/ScopedRoleShader.h"
#include "skin/SkinPackage.h"
#include "skin/SkinRoleVisual.h"
#include "skin/SkinRuntime.h"

namespace {

constexpr float kByteMax = 255.0f;
constexpr int32_t kDefaultThumbSide = 16;
constexpr float kKnobStartDegrees = -135.0f;
constexpr float kKnobSweepDegrees = 270.0f;
constexpr float kMidValue = 0.5f;

// The part's id: the "parts" entry of the key (even an empty one), else the default.
std::string PartId(const SkinRoleVisual& visual, const char* key, std::string fallback) {
  const auto it = visual.parts.find(key);
  return it != visual.parts.end() ? it->second : fallback;
}

// The three ids must be set before FindParts fills in the rest. Without a package the pointers
// stay null and the flags false, so no part is drawn.
struct SliderParts {
  std::string trackId;
  std::string fillId;
  std::string thumbId;
  const SkinRoleVisual* track = nullptr;
  const SkinRoleVisual* fill = nullptr;
  const SkinRoleVisual* thumb = nullptr;
  bool fillShown = false;
  bool thumbShown = false;
};

void FindParts(SkinRuntime& runtime, SliderParts& parts) {
  SkinPackage* package = runtime.package;
  if (!package) return;
  parts.track = package->FindVisual(parts.trackId);
  parts.fill = package->FindVisual(parts.fillId);
  parts.thumb = package->FindVisual(parts.thumbId);
  parts.fillShown = parts.fill && runtime.IsVisible(parts.fillId);
  parts.thumbShown = parts.thumb && runtime.IsVisible(parts.thumbId);
}

float Alpha(SkinRuntime& runtime, std::string_view id) {
  return runtime.VisualAlpha(id) / kByteMax;
}

// The thumb's design size scaled; fallback sizes for a thumb without one.
int32_t ThumbSide(int32_t design, int32_t image, int32_t fallback) {
  // The fallback is scaled like the other two. The floor of 1 keeps a thumb from vanishing when a
  // small length scales to 0; a design size of 0 with an image size of 20 gives 30 at a scale of
  // 1.5.
  return std::max(1, ScalePainterLength(design > 0 ? design : image > 0 ? image : fallback));
}

// The percent insets of the slider's travel, read from the skin's own copy of the visual.
void TravelInsets(SkinRuntime& runtime, const SkinRoleVisual& visual, int32_t* start,
                  int32_t* end) {
  // Looked up by id, so a visual the package does not know has no insets.
  const SkinRoleVisual* own = runtime.package ? runtime.package->FindVisual(visual.id) : nullptr;
  *start = own ? own->thumbOffsetStart : 0;
  *end = own ? own->thumbOffsetEnd : 0;
}

// NaN is caught first because std::clamp would hand it back, and converting it to int32_t later
// would be undefined.
float Clamped(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

}  // namespace

void PaintSliderRole(WindowRenderScene& scene, SkinRuntime& runtime, const SkinRoleVisual& visual,
                     const RenderRect& rect, float value, const GpuRoleState& state,
                     const RenderRectF* clip) {
  ScopedRoleShader shader(scene, visual, rect.ToFloat());
  const float v = Clamped(value);
  SliderParts parts;
  parts.trackId = PartId(visual, "track", visual.id + ".track");
  parts.fillId = PartId(visual, "fill", visual.id + ".fill");
  parts.thumbId = PartId(visual, "thumb", visual.id + ".thumb");
  FindParts(runtime, parts);

  // The track takes the slider's own alpha and is not asked for its visibility, unlike the fill
  // and the thumb.
  if (parts.track)
    DrawRoleImage(scene, *parts.track, rect, Alpha(runtime, visual.id), clip, nullptr);

  if (visual.kind == SkinVisualKind::HSlider && visual.rotarySlider) {
    if (parts.fillShown && v > 0) {
      if (auto image = ChooseStateImage(parts.fill->images, state)) {
        scene.DrawImage(SceneImageRef::From(image), rect.ToFloat(), nullptr,
                        Alpha(runtime, parts.fillId), 0, clip, false, MaskShape::Sector,
                        kKnobStartDegrees, v * kKnobSweepDegrees);
      }
    }
    if (parts.thumbShown) {
      if (auto image = ChooseStateImage(parts.thumb->images, state)) {
        const RoleImageSet& images = parts.thumb->images;
        const int32_t w = ThumbSide(parts.thumb->width, images.imageWidth, rect.Width());
        const int32_t h = ThumbSide(parts.thumb->height, images.imageHeight, rect.Height());
        // The thumb's box stays in the middle of the rectangle; only its angle follows the value.
        const int32_t left = rect.left + (rect.Width() - w) / 2;
        const int32_t top = rect.top + (rect.Height() - h) / 2;
        // The angle matches the end of the fill's sector: at 0.5 the sweep is 135 degrees and the
        // thumb stands at 135 - 135 = 0.
        scene.DrawImage(SceneImageRef::From(image),
                        RenderRect{left, top, left + w, top + h}.ToFloat(), nullptr,
                        Alpha(runtime, parts.thumbId), v * kKnobSweepDegrees + kKnobStartDegrees,
                        clip, false, MaskShape::None, 0, 0);
      }
    }
    return;
  }

  int32_t insetStart = 0, insetEnd = 0, start = 0, length = 0;
  TravelInsets(runtime, visual, &insetStart, &insetEnd);
  InsetRangeByPercent(rect.left, rect.Width(), insetStart, insetEnd, &start, &length);
  // Adding 0.5 rounds to the nearest pixel: start 10, length 75 and value 0.5 give 10 + 38 = 48.
  const int32_t x = start + static_cast<int32_t>(v * static_cast<float>(length) + 0.5f);
  // Measured from the rectangle's edge and not from start, so the fill also covers the leading
  // inset.
  const int32_t fillWidth = std::max(0, x - rect.left);
  if (parts.fillShown && fillWidth >= 1) {
    // The whole rectangle sets the stretch and x only cuts it off, so a growing value uncovers the
    // fill without squeezing it.
    DrawRoleImagePart(scene, *parts.fill, rect.left, rect.top, rect.Width(), rect.Height(),
                      rect.left, rect.top, x, rect.bottom, Alpha(runtime, parts.fillId), clip);
  }
  if (parts.thumbShown) {
    const RoleImageSet& images = parts.thumb->images;
    const int32_t w = ThumbSide(parts.thumb->width, images.imageWidth, kDefaultThumbSide);
    const int32_t h = ThumbSide(parts.thumb->height, images.imageHeight, kDefaultThumbSide);
    const int32_t left = x - w / 2;
    const int32_t top = rect.top + (rect.Height() - h) / 2;
    // Only the interaction flags are passed on; the play state and mode keep their defaults.
    GpuRoleState thumbState;
    thumbState.hover = state.hover;
    thumbState.pressed = state.pressed;
    thumbState.checked = state.checked;
    PaintRoleVisual(scene, runtime, *parts.thumb, {left, top, left + w, top + h}, thumbState, clip);
  }
}

void PaintEqBandsRole(WindowRenderScene& scene, SkinRuntime& runtime, const SkinRoleVisual& visual,
                      const RenderRect& rect, const float* values, int32_t count,
                      int32_t activeBand, const RenderRectF* clip) {
  ScopedRoleShader shader(scene, visual, rect.ToFloat());
  if (count < 1) return;
  SliderParts parts;
  const auto slot = visual.parts.find("slot");
  // A "slot" entry wins over "track", even when it is empty. The default ids carry no visual id,
  // so equalisers without entries of their own share the same parts.
  parts.trackId = slot != visual.parts.end() ? slot->second : PartId(visual, "track", "eq.slot");
  parts.fillId = PartId(visual, "fill", "eq.fill");
  parts.thumbId = PartId(visual, "thumb", "eq.thumb");
  FindParts(runtime, parts);
  // Here the track must be visible to be drawn, and it uses its own alpha.
  const bool slotShown = parts.track && runtime.IsVisible(parts.trackId);
  int32_t insetStart = 0, insetEnd = 0;
  TravelInsets(runtime, visual, &insetStart, &insetEnd);
  int32_t thumbW = 0, thumbH = 0;
  // The thumb size is the same for each band, so it is worked out once before the loop.
  if (parts.thumbShown) {
    const RoleImageSet& images = parts.thumb->images;
    thumbW = ThumbSide(parts.thumb->width, images.imageWidth, kDefaultThumbSide);
    thumbH = ThumbSide(parts.thumb->height, images.imageHeight, kDefaultThumbSide);
  }

  for (int32_t band = 0; band < count; ++band) {
    RenderRect s;
    if (!runtime.EqSlotRect(visual.id, band, rect.left, rect.top, rect.Width(), rect.Height(),
                            &s)) {
      // A band without a rectangle is skipped and the following ones are still painted.
      continue;
    }
    if (slotShown)
      DrawRoleImage(scene, *parts.track, s, Alpha(runtime, parts.trackId), clip, nullptr);
    // Without values the bands rest in the middle. Otherwise the array must hold at least count
    // entries.
    const float v = values ? Clamped(values[band]) : kMidValue;
    int32_t start = 0, length = 0;
    InsetRangeByPercent(s.top, s.Height(), insetStart, insetEnd, &start, &length);
    // The value is inverted because y grows downwards: start 20, length 100 and value 0.75 give 20
    // + 25 = 45.
    const int32_t y = start + static_cast<int32_t>((1.0f - v) * static_cast<float>(length) + 0.5f);
    if (parts.fillShown && y < s.bottom) {
      // The fill reaches from the thumb's centre line down to the bottom of the slot, so it also
      // covers the lower inset.
      DrawRoleImagePart(scene, *parts.fill, s.left, s.top, s.Width(), s.Height(), s.left, y,
                        s.right, s.bottom, Alpha(runtime, parts.fillId), clip);
    }
    if (parts.thumbShown) {
      const int32_t left = s.left + (s.Width() - thumbW) / 2;
      const int32_t top = y - thumbH / 2;
      GpuRoleState thumbState;
      // An activeBand outside the range, such as -1, leaves every thumb unpressed.
      thumbState.pressed = band == activeBand ? 1 : 0;
      PaintRoleVisual(scene, runtime, *parts.thumb, {left, top, left + thumbW, top + thumbH},
                      thumbState, clip);
    }
  }
}
