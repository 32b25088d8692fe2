#include "windows/MenuPaint.h"

#include <algorithm>
#include <cmath>

#include "platform/text/TextFlags.h"
#include "platform/text/TextLayout.h"

namespace {

constexpr int32_t kBoldWeight = 700;
constexpr int32_t kHotInsetX = 4;      // the hot wash's inset from the level's sides
constexpr int32_t kHotInsetY = 1;      // and from the item's top and bottom
constexpr double kHotRadius = 4.0;     // its corner radius
constexpr int32_t kSeparatorInset = 10;
constexpr double kAccelMix = 0.38;     // accelerators sit between the text and the background
constexpr double kBorderMix = 0.55;    // the outer border: between the separator and the text
constexpr uint32_t kTextFlags = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
constexpr char16_t kCheckMark[] = u"\u2713";
constexpr char16_t kSubmenuArrow[] = u"\u25B8";

uint8_t Mix(uint8_t dst, uint32_t src, uint32_t coverage) {
  return static_cast<uint8_t>((dst * (255 - coverage) + src * coverage + 127) / 255);
}

// Lays a colour over one pixel with a coverage of 0..255.
void Blend(MenuImage& image, int32_t x, int32_t y, uint32_t color, uint32_t coverage) {
  if (coverage == 0 || x < 0 || y < 0 || x >= image.width || y >= image.height) return;
  uint8_t* p = image.pixels.data() + (static_cast<size_t>(y) * static_cast<size_t>(image.width) +
                                      static_cast<size_t>(x)) * 4;
  p[0] = Mix(p[0], (color >> 16) & 0xFF, coverage);
  p[1] = Mix(p[1], (color >> 8) & 0xFF, coverage);
  p[2] = Mix(p[2], color & 0xFF, coverage);
  p[3] = 0xFF;
}

// A rectangle with anti-aliased round corners.
void FillRoundRect(MenuImage& image, int32_t left, int32_t top, int32_t right, int32_t bottom,
                   double radius, uint32_t color) {
  const double r = std::min({radius, (right - left) / 2.0, (bottom - top) / 2.0});
  for (int32_t y = top; y < bottom; ++y) {
    for (int32_t x = left; x < right; ++x) {
      const double px = x + 0.5;
      const double py = y + 0.5;
      const double cx = std::clamp(px, left + r, right - r);
      const double cy = std::clamp(py, top + r, bottom - r);
      const double d = std::hypot(px - cx, py - cy);
      const double cover = std::clamp(r + 0.5 - d, 0.0, 1.0);
      if (d == 0.0 || r <= 0.0) {
        Blend(image, x, y, color, 255);
      } else {
        Blend(image, x, y, color, static_cast<uint32_t>(std::lround(cover * 255)));
      }
    }
  }
}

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
      pixels.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
  return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
}

MenuMeasureFn MakeMenuMeasure(const ztext::FontSpec& font) {
  return [font](std::u16string_view text, bool bold) {
    ztext::FontSpec f = font;
    if (bold) f.weight = kBoldWeight;
    return ztext::MeasureTextExtent(ztext::TextEngine::Instance(), f, text);
  };
}

void FillMenuRect(MenuImage& image, int32_t left, int32_t top, int32_t right, int32_t bottom,
                  uint32_t color) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, image.width);
  bottom = std::min(bottom, image.height);
  for (int32_t y = top; y < bottom; ++y) {
    for (int32_t x = left; x < right; ++x) Blend(image, x, y, color, 255);
  }
}

void DrawMenuText(MenuImage& image, const ztext::FontSpec& font, std::u16string_view text,
                  int32_t left, int32_t top, int32_t width, int32_t height, uint32_t color) {
  DrawAligned(image, font, text, left, top, width, height, color, DT_LEFT);
}

void RenderMenuLevel(const std::vector<zwin::MenuItem>& items, const MenuLevelLayout& layout,
                     int hot, const MenuLook& look, const MenuMetrics& m, MenuImage* out) {
  const MenuSkinColors& c = look.colors;
  out->width = std::max(layout.width, 1);
  out->height = std::max(layout.height, 1);
  out->pixels.assign(static_cast<size_t>(out->width) * static_cast<size_t>(out->height) * 4, 0);
  MenuImage& image = *out;
  FillMenuRect(image, 0, 0, image.width, image.height, c.background);
  // A one-pixel frame a little brighter than the separators sets the level off what is under it.
  const uint32_t frame = LerpColor(c.separator, c.text, kBorderMix * 0.5);
  FillMenuRect(image, 0, 0, image.width, 1, frame);
  FillMenuRect(image, 0, image.height - 1, image.width, image.height, frame);
  FillMenuRect(image, 0, 0, 1, image.height, frame);
  FillMenuRect(image, image.width - 1, 0, image.width, image.height, frame);

  bool anySubmenu = false;
  for (const zwin::MenuItem& it : items) anySubmenu = anySubmenu || !it.submenu.empty();
  const int32_t labelLeft = m.border + m.checkColumn;
  const int32_t accelLeft = labelLeft + layout.labelWidth + m.accelGap;
  const int32_t rightEdge = layout.width - m.border - (anySubmenu ? m.submenuPad : m.rightPad);

  for (size_t i = 0; i < items.size() && i < layout.items.size(); ++i) {
    const zwin::MenuItem& it = items[i];
    const MenuItemLayout& l = layout.items[i];
    if (it.separator) {
      const int32_t y = l.top + l.height / 2;
      FillMenuRect(image, kSeparatorInset, y, layout.width - kSeparatorInset, y + 1, c.separator);
      continue;
    }
    const bool isHot = static_cast<int>(i) == hot && !it.disabled;
    if (isHot) {
      FillRoundRect(image, m.border + kHotInsetX - 2, l.top + kHotInsetY,
                    layout.width - m.border - kHotInsetX + 2, l.top + l.height - kHotInsetY,
                    kHotRadius, c.hotBackground);
    }
    const uint32_t ink = it.disabled ? c.disabledText : isHot ? c.hotText : c.text;
    ztext::FontSpec font = look.font;
    if (it.isDefault) font.weight = kBoldWeight;
    if (it.checked) {
      DrawAligned(image, font, kCheckMark, m.border, l.top, m.checkColumn, l.height,
                  it.disabled ? c.disabledText : isHot ? c.hotText : c.checkMark, DT_CENTER);
    }
    DrawAligned(image, font, l.label, labelLeft, l.top, layout.labelWidth, l.height, ink, DT_LEFT);
    if (!l.accel.empty()) {
      const uint32_t accelInk = it.disabled ? c.disabledText : LerpColor(ink, c.background, kAccelMix);
      DrawAligned(image, font, l.accel, accelLeft, l.top, std::max(0, rightEdge - accelLeft),
                  l.height, accelInk, DT_LEFT);
    }
    if (!it.submenu.empty()) {
      DrawAligned(image, look.font, kSubmenuArrow, layout.width - m.border - m.submenuPad, l.top,
                  m.submenuPad, l.height, ink, DT_CENTER);
    }
  }
}
