/*
 * Paints one popup menu level into an opaque pixel buffer on the CPU. RenderMenuLevel fills the
 * background, lays the skin's image and a frame over it, then walks the items beside their layout
 * boxes and draws a row's wash, check mark, label, shortcut and arrow. Text goes through
 * DrawAligned, which takes a coverage mask from the text engine and blends the ink through it.
 * Blend and FillMenuRect clip to the image, so callers may pass boxes that stick out.
 * MakeMenuMeasure supplies text widths and has to use the same bold weight as the painting, or
 * labels would not fit their column.
 */
#include "windows/MenuPaint.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/text/TextFlags.h"
#include "platform/text/TextLayout.h"
#include "image/CpuSurface.h"
#include "image/PixelImage.h"
#include "skin/ImageFit.h"

namespace {

constexpr int32_t kBoldWeight = 700;
constexpr uint32_t kHotAlpha = 200;  // the hot colour's alpha over the row
constexpr double kArrowInset = 6.0;  // the submenu arrow's tip from the row's right edge
constexpr double kArrowWidth = 5.0;
constexpr double kArrowHalfHeight = 4.0;
constexpr int32_t kSeparatorInset = 10;
constexpr double kBorderMix = 0.55;  // the outer border: between the separator and the text
constexpr uint32_t kTextFlags = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
constexpr char16_t kCheckMark[] = u"\u2713";

// Weights the two values by coverage; the 127 rounds to nearest. With dst 30, src 240 and coverage
// 200 the sum is 1650 + 48000 + 127 = 49777, which gives 195. Coverage 0 returns dst and 255
// returns src exactly.
uint8_t Mix(uint8_t dst, uint32_t src, uint32_t coverage) {
  return static_cast<uint8_t>((dst * (255 - coverage) + src * coverage + 127) / 255);
}

// Lays a colour over one pixel with a coverage of 0..255.
void Blend(MenuImage& image, int32_t x, int32_t y, uint32_t color, uint32_t coverage) {
  if (coverage == 0 || x < 0 || y < 0 || x >= image.width || y >= image.height) return;
  uint8_t* p =
      image.pixels.data() +
      (static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) * 4;
  // Colours hold red in the low byte while the pixels are stored blue first, so the shifts run
  // from 16 down to 0.
  p[0] = Mix(p[0], (color >> 16) & 0xFF, coverage);
  p[1] = Mix(p[1], (color >> 8) & 0xFF, coverage);
  p[2] = Mix(p[2], color & 0xFF, coverage);
  // Alpha is set to full whatever the coverage, which keeps the image opaque.
  p[3] = 0xFF;
}

// The mask has exactly the size of the box, so text too long for it is cut at the edge instead of
// running into the next column. An empty text or box returns before the mask is allocated.
void DrawAligned(MenuImage& image, const ztext::FontSpec& font, std::u16string_view text,
                 int32_t left, int32_t top, int32_t width, int32_t height, uint32_t color,
                 uint32_t align) {
  if (text.empty() || width <= 0 || height <= 0) return;
  std::vector<uint8_t> mask(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  ztext::TextMask m{mask.data(), width, height, width};
  ztext::DrawText(ztext::TextEngine::Instance(), font, text, width, height, kTextFlags | align, &m);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      Blend(image, left + x, top + y, color,
            mask[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]);
    }
  }
}

}  // namespace

uint32_t MenuImage::RgbAt(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  const uint8_t* p =
      pixels.data() +
      (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
  // Red ends up in the high byte here, the reverse of the colours passed to the drawing functions;
  // swap red and blue before comparing the two.
  return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
}

MenuMeasureFn MakeMenuMeasure(const ztext::FontSpec& font) {
  // The font is captured by value, so the returned function stays valid after the caller's font is
  // gone.
  return [font](std::u16string_view text, bool bold) {
    ztext::FontSpec f = font;
    if (bold) f.weight = kBoldWeight;
    return ztext::MeasureTextExtent(ztext::TextEngine::Instance(), f, text);
  };
}

// The right and bottom edges are exclusive: left 0 and right 1 fill one column. The colour
// replaces the pixels without blending.
void FillMenuRect(MenuImage& image, int32_t left, int32_t top, int32_t right, int32_t bottom,
                  uint32_t color) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, image.width);
  bottom = std::min(bottom, image.height);
  // An inverted or fully clipped width ends here, before a row pointer is formed from an
  // out-of-range left; an empty height simply runs no rows.
  if (left >= right) return;
  const uint8_t pixel[4] = {static_cast<uint8_t>(color >> 16 & 0xFF),
                            static_cast<uint8_t>(color >> 8 & 0xFF),
                            static_cast<uint8_t>(color & 0xFF), 0xFF};
  for (int32_t y = top; y < bottom; ++y) {
    uint8_t* p =
        image.pixels.data() +
        (static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(left)) * 4;
    for (int32_t x = left; x < right; ++x, p += 4) std::memcpy(p, pixel, 4);
  }
}

void DrawMenuText(MenuImage& image, const ztext::FontSpec& font, std::u16string_view text,
                  int32_t left, int32_t top, int32_t width, int32_t height, uint32_t color) {
  DrawAligned(image, font, text, left, top, width, height, color, DT_LEFT);
}

void RenderMenuLevel(const std::vector<zwin::MenuItem>& items, const MenuLevelLayout& layout,
                     int hot, const MenuLook& look, const MenuMetrics& m, MenuImage* out) {
  const MenuSkinColors& c = look.colors;
  // An empty layout still yields a 1 x 1 image, so the buffer is never empty for the code below.
  out->width = std::max(layout.width, 1);
  out->height = std::max(layout.height, 1);
  out->pixels.assign(static_cast<size_t>(out->width) * static_cast<size_t>(out->height) * 4, 0);
  MenuImage& image = *out;
  FillMenuRect(image, 0, 0, image.width, image.height, c.background);
  const PixelImage* backdrop = look.backdrop.get();
  // The plain background is already down, so a backdrop that fails one of these checks leaves a
  // usable menu, as do parts the image does not cover.
  if (c.hasBackdrop && backdrop && backdrop->format == PixelImageFormat::Bgra && backdrop->pixels &&
      backdrop->width > 0 && backdrop->height > 0 && backdrop->stride > 0) {
    CpuSurface surface;
    surface.pixels = image.pixels.data();
    surface.stride = image.Stride();
    surface.width = image.width;
    surface.height = image.height;
    DrawImageFitIntoDc(surface, image.width, image.height, *backdrop, static_cast<int32_t>(c.fit));
  }
  // A one-pixel frame a little brighter than the separators sets the level off what is under it.
  const uint32_t frame = LerpColor(c.separator, c.text, kBorderMix * 0.5);
  // The halved mix is 0.275: a separator channel of 80 and a text channel of 240 give 124. The
  // frame comes after the backdrop, which would otherwise paint over it.
  FillMenuRect(image, 0, 0, image.width, 1, frame);
  FillMenuRect(image, 0, image.height - 1, image.width, image.height, frame);
  FillMenuRect(image, 0, 0, 1, image.height, frame);
  FillMenuRect(image, image.width - 1, 0, image.width, image.height, frame);

  bool anySubmenu = false;
  for (const zwin::MenuItem& it : items) anySubmenu = anySubmenu || !it.submenu.empty();
  const int32_t labelLeft = m.border + m.checkColumn;
  const int32_t accelLeft = labelLeft + layout.labelWidth + m.accelGap;
  // One item with a submenu widens the right margin for the whole level, so the shortcuts of all
  // rows end on the same line and stay clear of the arrows.
  const int32_t rightEdge = layout.width - m.border - (anySubmenu ? m.submenuPad : m.rightPad);

  for (size_t i = 0; i < items.size() && i < layout.items.size(); ++i) {
    const zwin::MenuItem& it = items[i];
    const MenuItemLayout& l = layout.items[i];
    if (it.separator) {
      const int32_t y = l.top + l.height / 2;
      FillMenuRect(image, kSeparatorInset, y, layout.width - kSeparatorInset, y + 1, c.separator);
      continue;
    }
    // A disabled row never counts as hot, even when the pointer is on it, and a hot value of -1
    // matches no index.
    const bool isHot = static_cast<int>(i) == hot && !it.disabled;
    const int32_t rowRight = layout.width - m.border;
    if (isHot) {
      // The hot colour at alpha 200 over the row, as a wash of the background below.
      for (int32_t y = l.top; y < l.top + l.height; ++y) {
        for (int32_t x = m.border; x < rowRight; ++x)
          Blend(image, x, y, c.hotBackground, kHotAlpha);
      }
    }
    const uint32_t ink = it.disabled ? c.disabledText : isHot ? c.hotText : c.text;
    ztext::FontSpec font = look.font;
    // The font is copied for each row, so the default item's bold weight does not carry over to
    // the rows after it.
    if (it.isDefault) font.weight = kBoldWeight;
    if (it.checked) {
      DrawAligned(image, font, kCheckMark, m.border, l.top, m.checkColumn, l.height,
                  isHot         ? c.hotText
                  : it.disabled ? c.disabledText
                                : c.checkMark,
                  DT_CENTER);
    }
    DrawAligned(image, font, l.label, labelLeft, l.top, layout.labelWidth, l.height, ink, DT_LEFT);
    if (!l.accel.empty()) {
      // The shortcut sits right-aligned at the end of the text column.
      DrawAligned(image, font, l.accel, accelLeft, l.top, std::max(0, rightEdge - accelLeft),
                  l.height, ink, DT_RIGHT);
    }
    if (!it.submenu.empty()) {
      // A filled triangle pointing right, its tip kArrowInset from the row's right edge.
      const double tipX = rowRight - kArrowInset;
      const double baseX = tipX - kArrowWidth;
      const double middle = l.top + l.height / 2.0;
      for (int32_t y = l.top; y < l.top + l.height; ++y) {
        for (int32_t x = static_cast<int32_t>(baseX); x < static_cast<int32_t>(tipX) + 1; ++x) {
          const double px = x + 0.5;
          const double py = y + 0.5;
          // The half height shrinks linearly from the base to the tip, tested at pixel centres.
          // With rowRight 200, top 0 and height 20, the tip is at 194 and the base at 189: column
          // 189 has half 3.6 and gets 8 pixels, column 192 has 1.2 and gets 2, column 193 has 0.4
          // and gets none.
          const double half = kArrowHalfHeight * (tipX - px) / kArrowWidth;
          if (px >= baseX && px <= tipX && std::abs(py - middle) <= half) {
            Blend(image, x, y, ink, 255);
          }
        }
      }
    }
  }
}
