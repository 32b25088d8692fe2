/*
 * Draws a short text as a row of digit pictures in two passes. The first looks up a picture for
 * each character and adds up the unscaled width and the greatest height; the second derives one
 * scale from those totals and lays the pictures out from the rectangle's left edge, with the row
 * centred vertically. The scale needs the finished totals, so nothing is drawn before the lookup
 * loop ends.
 */
#include "render/painters/LcdDigitsPainter.h"

#include <algorithm>
#include <cmath>

#include "render/WindowRenderScene.h"
#include "render/painters/ScopedRoleShader.h"
#include "skin/SkinPackage.h"
#include "skin/SkinRuntime.h"

namespace {

std::string_view GlyphName(char16_t c) {
  static constexpr std::string_view kDigits[] = {"digit-0", "digit-1", "digit-2", "digit-3",
                                                 "digit-4", "digit-5", "digit-6", "digit-7",
                                                 "digit-8", "digit-9"};
  if (c >= u'0' && c <= u'9') return kDigits[c - u'0'];
  if (c == u':') return "digit-colon";
  if (c == u'-') return "digit-dash";
  return "digit-blank";
}

struct Glyph {
  const SkinRoleVisual* visual = nullptr;
  std::shared_ptr<PixelImage> image;
};

}  // namespace

void PaintLcdDigitsRole(WindowRenderScene& scene, SkinRuntime& runtime, std::string_view prefix,
                        const RenderRect& rect, std::u16string_view text, const RenderRectF* clip) {
  if (rect.Width() <= 0 || rect.Height() <= 0 || text.empty() || !runtime.package) return;
  // A time text has a handful of characters; the glyph list is small and short-lived.
  std::vector<Glyph> glyphs;
  glyphs.reserve(text.size());
  std::string id(prefix);
  int64_t total = 0;
  int32_t tallest = 0;
  for (char16_t c : text) {
    // Cuts the name back to the prefix, so one string serves every character.
    id.resize(prefix.size());
    id += GlyphName(c);
    const SkinRoleVisual* visual = runtime.package->FindVisual(id);
    if (!visual) continue;
    std::shared_ptr<PixelImage> image = visual->images.FirstAvailable();
    if (!image || !image->IsDrawable()) continue;
    // The first picture found brings no gap: three pictures 10 wide give 10 + 11 + 11 = 32.
    total += image->width + (glyphs.empty() ? 0 : 1);
    tallest = std::max(tallest, image->height);
    glyphs.push_back({visual, std::move(image)});
  }
  // Both totals are divisors below, so a row without a usable picture has to end here.
  if (total < 1 || tallest < 1) return;

  const int32_t rw = rect.Width();
  const int32_t rh = rect.Height();
  // Only ever shrinks: a row of 64 by 20 in a rectangle of 32 by 20 gets min(0.5, 1) = 0.5.
  const double s = total <= rw && tallest <= rh
                       ? 1.0
                       : std::min(static_cast<double>(rw) / static_cast<double>(total),
                                  static_cast<double>(rh) / tallest);
  const int32_t h = std::max<int32_t>(1, static_cast<int32_t>(std::lround(s * tallest)));
  const int32_t top = rect.top + std::max(0, (rh - h) / 2);
  const int32_t gap =
      std::max<int32_t>(1, static_cast<int32_t>(std::lroundf(static_cast<float>(s))));
  int64_t x = rect.left;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const Glyph& g = glyphs[i];
    const int32_t w = std::max<int32_t>(1, static_cast<int32_t>(std::lround(g.image->width * s)));
    if (i > 0) x += gap;
    const RenderRectF dest{static_cast<float>(x), static_cast<float>(top),
                           static_cast<float>(x + w), static_cast<float>(top + h)};
    ScopedRoleShader shader(scene, *g.visual, dest);
    scene.DrawImage(SceneImageRef::From(g.image), dest, nullptr, 1, 0, clip, false, MaskShape::None,
                    0, 0);
    x += w;
  }
}
