/*
 * Draws plain texts, scrolling lines, karaoke lines and a spinner arc into a window's scene. A
 * text goes through a reused scratch request to the text cache, comes back as a mask texture, is
 * placed by its alignment and drawn tinted, clipped to the rectangle and the optional clip.
 * DrawSkinText is the general path, driven by DT flags, into which PaintTextRole translates a
 * visual's alignment. The marquee and karaoke painters take their mask from VisualLineTexture and
 * place it themselves, drawing it again at a distance or under a narrower clip. DrawSpinnerArc
 * needs no text and adds triangles directly.
 */
#include "render/painters/TextPainters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "lib/icu/Bidi.h"
#include "platform/text/TextFlags.h"
#include "render/GdiTextTextureCache.h"
#include "render/WindowRenderScene.h"
#include "render/painters/LyricsPainter.h"
#include "render/painters/PainterScale.h"
#include "render/painters/ScopedRoleShader.h"
#include "skin/SkinFonts.h"
#include "skin/SkinRoleVisual.h"

namespace {

constexpr int32_t kDefaultDesignFontSize = 14;
constexpr int32_t kNormalWeight = 400;
constexpr float kPointSamplingTolerance = 0.01f;
constexpr int32_t kMinMarqueeGap = 48;
constexpr int32_t kMarqueeGapDivisor = 3;
constexpr int32_t kSpinnerMinSide = 8;
constexpr int32_t kSpinnerSegments = 18;
constexpr float kSpinnerSweepDegrees = 270.0f;
constexpr float kSpinnerMinOuterRadius = 6.0f;
constexpr float kSpinnerThicknessRatio = 0.18f;
constexpr float kSpinnerMinThickness = 2.0f;

// textAlign: 2 centre, 3 right, anything else left.
constexpr uint8_t kAlignCentre = 2;
constexpr uint8_t kAlignRight = 3;
// verticalAlign: 1 top, 3 bottom, anything else centre.
constexpr uint8_t kAlignTop = 1;
constexpr uint8_t kAlignBottom = 3;

// Rectangles that don't meet give a right edge left of the left one, or a bottom above the top:
// 0..10 with 20..30 gives left 20 and right 10. The painters test IsEmpty on the result before
// drawing with it.
RenderRectF Intersect(const RenderRectF& a, const RenderRectF& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

bool SameSize(float destWidth, float destHeight, int32_t w, int32_t h) {
  return std::fabs(destWidth - static_cast<float>(w)) < kPointSamplingTolerance &&
         std::fabs(destHeight - static_cast<float>(h)) < kPointSamplingTolerance;
}

const std::u16string& FaceOr(const std::u16string& face) {
  static const std::u16string fallback = kDefaultSkinFace;
  return face.empty() ? fallback : face;
}

// The request of one text, kept between calls so that its strings keep their storage and a
// steady frame builds its requests without allocating. UI thread.
GdiTextRequest& ScratchRequest() {
  thread_local GdiTextRequest request;
  // These are the fields the callers leave alone. The others still hold the previous text's
  // values, so a caller has to set text, face, size, weight, box, flags and autoSize before
  // GetText. White at full alpha leaves the colour to the tint, so a change of colour does not
  // change the request.
  request.italic = false;
  request.color = 0xFFFFFF;
  request.alpha = 255;
  return request;
}

// A single-line, auto-sized request of a visual's text at weight 400; cut to the rectangle's width
// with an ellipsis when asked to.
SceneImageRef VisualLineTexture(const SkinRoleVisual& visual, const RenderRect& rect,
                                const std::u16string& text, bool cut = false) {
  GdiTextRequest& request = ScratchRequest();
  request.text = text;
  request.face = FaceOr(visual.fontFamily);
  request.size = VisualFontPixels(visual);
  request.weight = kNormalWeight;
  request.boxWidth = rect.Width();
  request.boxHeight = rect.Height();
  request.flags = DT_SINGLELINE | DT_NOPREFIX | (cut ? DT_END_ELLIPSIS : 0);
  request.autoSize = true;
  return GdiTextTextureCache::Instance().GetText(request);
}

float VerticalTop(const SkinRoleVisual& visual, const RenderRect& rect, int32_t h) {
  if (visual.verticalAlign == kAlignBottom) return static_cast<float>(rect.bottom - h);
  if (visual.verticalAlign == kAlignTop) return static_cast<float>(rect.top);
  // Keeps half pixels: a mask of 16 in a height of 21 starts 2.5 down. A mask taller than the
  // rectangle starts above it and loses the same amount at both ends to the clip.
  return rect.top + (rect.Height() - h) * 0.5f;
}

float AlignedLeft(const SkinRoleVisual& visual, const RenderRect& rect, int32_t w) {
  if (visual.textAlign == kAlignRight) return static_cast<float>(rect.right - w);
  if (visual.textAlign == kAlignCentre) return rect.left + (rect.Width() - w) * 0.5f;
  return static_cast<float>(rect.left);
}

}  // namespace

int32_t MarqueeGap(int32_t rectWidth) {
  // A third of the width, but at least 48: a width of 300 gives 100, and below 147 the result is
  // 48.
  return std::max(kMinMarqueeGap, rectWidth / kMarqueeGapDivisor);
}

void DrawSkinText(WindowRenderScene& scene, const RenderRect& rect, const std::u16string& text,
                  const std::u16string& face, int32_t size, int32_t weight, uint32_t color,
                  uint8_t alpha, uint32_t flags, const RenderRectF* clip) {
  if (text.empty() || rect.Width() < 1 || rect.Height() < 1 || alpha == 0) return;
  GdiTextRequest& request = ScratchRequest();
  request.text = text;
  request.face = FaceOr(face);
  request.size = std::max(1, size);
  request.weight = weight;
  request.boxWidth = rect.Width();
  request.boxHeight = rect.Height();
  // A single line is placed below from its mask's own size; other text is drawn over the whole
  // rectangle.
  request.autoSize = (flags & DT_SINGLELINE) != 0;
  // A single line is measured whole (one mask whatever the box), and only a line too wide for the
  // box is cut to it: in the text's order, so that a right-to-left line keeps its beginning.
  request.flags = request.autoSize ? flags & ~DT_END_ELLIPSIS : flags;
  GdiTextTextureCache& cache = GdiTextTextureCache::Instance();
  SceneImageRef texture = cache.GetText(request);
  // The mask's last pixel column does not count as text, so a mask 101 wide still fits a box of
  // 100.
  if (request.autoSize && (flags & DT_END_ELLIPSIS) &&
      std::max(texture.width - 1, 0) > rect.Width()) {
    // The request still holds the text, face, size and box of the first call; just the flags
    // differ.
    request.flags = flags;
    texture = cache.GetText(request);
  }
  if (texture.id == 0 || texture.width < 1 || texture.height < 1) return;
  const int32_t w = texture.width;
  const int32_t h = texture.height;

  RenderRectF dest = rect.ToFloat();
  if (request.autoSize) {
    float left = static_cast<float>(rect.left);
    if (flags & DT_RIGHT) {
      left = static_cast<float>(rect.right - w);
    } else if (flags & DT_CENTER) {
      left = rect.left + (rect.Width() - w) * 0.5f;
    }
    float top = static_cast<float>(rect.top);
    if (flags & DT_BOTTOM) {
      top = static_cast<float>(rect.bottom - h);
    } else if (flags & DT_VCENTER) {
      top = rect.top + (rect.Height() - h) * 0.5f;
    }
    dest = {left, top, left + w, top + h};
  }
  // The rectangle clips even when no clip is passed, so an oversized mask does not spill over its
  // surroundings.
  const RenderRectF effective = clip ? Intersect(rect.ToFloat(), *clip) : rect.ToFloat();
  if (effective.IsEmpty()) return;
  // True for a single line, whose destination is built from the mask's size. Other text passes
  // when its mask has the size of the rectangle; otherwise it is stretched.
  const bool point = SameSize(dest.right - dest.left, dest.bottom - dest.top, w, h);
  const RenderColorF premultiplied = MakePremultipliedColor(color, alpha);

  scene.DrawTintedImage(texture, dest, premultiplied, &effective, point);
}

// The floor is 1 pixel here; the stream painters keep their own, higher one.
int32_t VisualFontPixels(const SkinRoleVisual& visual) {
  const int32_t design = visual.fontSize > 0 ? visual.fontSize : kDefaultDesignFontSize;
  return std::max(1, ScalePainterLength(design));
}

void PaintTextRole(WindowRenderScene& scene, const SkinRoleVisual& visual, const RenderRect& rect,
                   const std::u16string& text, uint32_t color, uint8_t alpha, int32_t weight,
                   const RenderRectF* clip) {
  ScopedRoleShader shader(scene, visual, rect.ToFloat());
  uint32_t flags = DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;
  // Left and top have no flag of their own. An unknown horizontal value therefore ends up left,
  // while an unknown vertical one is centred.
  if (visual.textAlign == kAlignCentre) flags |= DT_CENTER;
  if (visual.textAlign == kAlignRight) flags |= DT_RIGHT;
  if (visual.verticalAlign == kAlignBottom) {
    flags |= DT_BOTTOM;
  } else if (visual.verticalAlign != kAlignTop) {
    flags |= DT_VCENTER;
  }
  DrawSkinText(scene, rect, text, visual.fontFamily, VisualFontPixels(visual), weight, color, alpha,
               flags, clip);
}

// Returns true when the line is wider than the rectangle, at rest as well as in motion, and false
// when it fits or nothing can be drawn. The offset is in pixels and grows in the direction of
// travel, whichever way the text reads.
bool PaintMarqueeTextRole(WindowRenderScene& scene, const SkinRoleVisual& visual,
                          const RenderRect& rect, const std::u16string& text, uint32_t color,
                          uint8_t alpha, int32_t offset, const RenderRectF* clip) {
  if (text.empty() || rect.IsEmpty() || alpha == 0) return false;
  ScopedRoleShader shader(scene, visual, rect.ToFloat());
  const SceneImageRef texture = VisualLineTexture(visual, rect, text);
  const int32_t w = texture.width;
  const int32_t h = texture.height;
  if (texture.id == 0 || w < 1 || h < 1) return false;
  const RenderRectF effective = clip ? Intersect(rect.ToFloat(), *clip) : rect.ToFloat();
  if (effective.IsEmpty()) return false;
  const int32_t tw = std::max(w - 1, 0);
  const float top = VerticalTop(visual, rect, h);
  const RenderColorF premultiplied = MakePremultipliedColor(color, alpha);
  // A line that fits stands still at its alignment and the offset is ignored.
  if (rect.Width() + 0.5f >= static_cast<float>(tw)) {
    const float left = AlignedLeft(visual, rect, w);
    scene.DrawTintedImage(texture, {left, top, left + w, top + h}, premultiplied, &effective, true);
    return false;
  }
  if (offset <= 0) {
    // At rest the line is cut to the box with an ellipsis, in the text's order: its beginning
    // shows, at the right end of a right-to-left line.
    const SceneImageRef cut = VisualLineTexture(visual, rect, text, true);
    if (cut.id != 0 && cut.width >= 1 && cut.height >= 1) {
      const float left = AlignedLeft(visual, rect, cut.width);
      scene.DrawTintedImage(cut, {left, top, left + cut.width, top + cut.height}, premultiplied,
                            &effective, true);
    }
    return true;
  }
  // A line that reads from the right moves right, its beginning first.
  const float gap = static_cast<float>(tw + MarqueeGap(rect.Width()));
  const bool fromRight = zicu::ReadsRightToLeft(text);
  const float x = fromRight ? static_cast<float>(rect.right - w + offset)
                            : static_cast<float>(rect.left - offset);
  // The second copy follows one text width and one gap behind. For a text of 300 in a width of 200
  // that is 300 + 66 = 366: at offset 40 the copies stand at -40 and 326, the second comes into
  // view past offset 166, and at 366 it stands where the first began.
  const float second = fromRight ? x - gap : x + gap;
  scene.DrawTintedImage(texture, {x, top, x + w, top + h}, premultiplied, &effective, false);
  scene.DrawTintedImage(texture, {second, top, second + w, top + h}, premultiplied, &effective,
                        false);
  return true;
}

// Draws the whole line in the base colour, then the same mask at the same place in the fill
// colour, clipped to the sung part. Because both passes share one destination, the glyphs coincide
// and the colour can change in the middle of a letter.
void PaintKaraokeTextRole(WindowRenderScene& scene, const SkinRoleVisual& visual,
                          const RenderRect& rect, const std::u16string& text, uint32_t baseColor,
                          uint32_t fillColor, uint8_t alpha, int32_t fillWidth,
                          const RenderRectF* clip) {
  if (text.empty() || rect.IsEmpty() || alpha == 0) return;
  ScopedRoleShader shader(scene, visual, rect.ToFloat());
  const SceneImageRef texture = VisualLineTexture(visual, rect, text);
  const int32_t w = texture.width;
  const int32_t h = texture.height;
  if (texture.id == 0 || w < 1 || h < 1) return;
  // A line wider than the rectangle keeps its beginning in view: its left end, or its right end
  // when it reads from the right.
  const bool fromRight = zicu::ReadsRightToLeft(text);
  // The visual's alignment holds just for a line that fits; the next line overrides it for a wider
  // one.
  float left = AlignedLeft(visual, rect, w);
  if (w > rect.Width()) left = static_cast<float>(fromRight ? rect.right - w : rect.left);
  const float top = VerticalTop(visual, rect, h);
  const RenderRectF effective = clip ? Intersect(rect.ToFloat(), *clip) : rect.ToFloat();
  if (effective.IsEmpty()) return;
  const RenderRectF dest{left, top, left + w, top + h};
  scene.DrawTintedImage(texture, dest, MakePremultipliedColor(baseColor, alpha), &effective, false);
  // With nothing sung yet, or equal colours, the second pass would change nothing worth measuring
  // for.
  if (fillWidth <= 0 || fillColor == baseColor) return;
  // The sung part in reading order: a right-to-left run fills from its right edge.
  const ztext::FontSpec font =
      CreateSkinFont(VisualFontPixels(visual), visual.fontFamily, kNormalWeight);
  // The spans must come from the same size, face and weight as the mask, or the colour edge would
  // drift from the glyphs. Text of mixed direction can give several spans, each drawn with its own
  // clip.
  for (const zicu::VisualSpan& span : KaraokeSweepSpans(font, text, fillWidth)) {
    // Spans count from the line's left edge: with the line at 20, a span of 0..50 fills 20..70.
    // The full height of the rectangle is taken, and the outer clip still applies.
    const RenderRectF fillClip = Intersect({left + span.left, static_cast<float>(rect.top),
                                            left + span.right, static_cast<float>(rect.bottom)},
                                           effective);
    if (fillClip.IsEmpty()) continue;
    scene.DrawTintedImage(texture, dest, MakePremultipliedColor(fillColor, alpha), &fillClip,
                          false);
  }
}

// Draws a 270 degree ring segment centred in the rectangle. It keeps no state: the caller turns it
// by passing another startDegrees on each frame.
void DrawSpinnerArc(WindowRenderScene& scene, const RenderRect& rect, uint32_t color, uint8_t alpha,
                    float startDegrees) {
  if (rect.Width() < kSpinnerMinSide || rect.Height() < kSpinnerMinSide || alpha == 0) return;
  // The shorter side sets the size. A 40 by 40 rectangle gives half 20, outer radius 18 and
  // thickness 0.18 * 18 = 3.24, so the inner radius is 14.76; the 2 pixel minimum applies to outer
  // radii up to 11.
  const int32_t half = std::min(rect.Width(), rect.Height()) / 2;
  const float outer = std::max(kSpinnerMinOuterRadius, static_cast<float>(half - 2));
  const float inner = outer - std::max(kSpinnerThicknessRatio * outer, kSpinnerMinThickness);
  const float cx = (rect.left + rect.right) * 0.5f;
  const float cy = (rect.top + rect.bottom) * 0.5f;
  const float a = alpha / 255.0f;
  // Red is in the lowest byte. The channels are multiplied by alpha here because the colour goes
  // to AddTriangle as it is, without MakePremultipliedColor.
  const RenderColorF c{(color & 0xFF) / 255.0f * a, (color >> 8 & 0xFF) / 255.0f * a,
                       (color >> 16 & 0xFF) / 255.0f * a, a};
  constexpr float kRadians = std::numbers::pi_v<float> / 180.0f;
  auto point = [&](float degrees, float radius) {
    const float r = degrees * kRadians;
    // Screen y grows downwards, so subtracting the sine makes growing angles run
    // counter-clockwise, with 0 degrees at the right.
    return std::pair{cx + std::cos(r) * radius, cy - std::sin(r) * radius};
  };
  for (int32_t i = 0; i < kSpinnerSegments; ++i) {
    // Each of the 18 steps covers 15 degrees. The end of one step and the start of the next come
    // from the same expression, so neighbouring pieces share their corners exactly and no seam
    // opens.
    const float a0 = static_cast<float>(i) / kSpinnerSegments * kSpinnerSweepDegrees + startDegrees;
    const float a1 =
        static_cast<float>(i + 1) / kSpinnerSegments * kSpinnerSweepDegrees + startDegrees;
    const auto [x0, y0] = point(a0, outer);
    const auto [x1, y1] = point(a1, outer);
    const auto [x2, y2] = point(a1, inner);
    const auto [x3, y3] = point(a0, inner);
    // Two triangles make up one piece of the ring, split along the line from its outer start to
    // its inner end.
    scene.AddTriangle(x0, y0, x1, y1, x2, y2, c);
    scene.AddTriangle(x0, y0, x2, y2, x3, y3, c);
  }
}
