/*
 * Draws dialogs into a CPU pixel buffer and hands that buffer to a window. Every pixel is written
 * either by Fill, which overwrites, or by Text, which blends glyph coverage over what is there;
 * frames, lines, circles and buttons are built from these two. Both cut their output with Visible,
 * so the view set by SetView moves and clips whatever is drawn until it is changed. Later drawing
 * covers earlier drawing, so callers paint from back to front and call Present last.
 */
#include "dialogs/DialogCanvas.h"

#include <algorithm>
#include <cstdlib>

#include "platform/text/TextFlags.h"
#include "platform/text/TextLayout.h"
#include "platform/window/WindowSystem.h"

namespace {

constexpr int32_t kBytesPerPixel = 4;
constexpr int32_t kCloseBoxWidth = 40;
constexpr int32_t kCaptionTextInset = 12;
constexpr int32_t kCloseGlyphHalf = 5;
constexpr uint32_t kCloseHot = 0x2311E8;  // the red of a hot close box
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr int kCaptionTint = 18;  // how far the caption band leans toward the text colour

uint8_t Red(uint32_t c) { return static_cast<uint8_t>(c & 0xFF); }
uint8_t Green(uint32_t c) { return static_cast<uint8_t>((c >> 8) & 0xFF); }
uint8_t Blue(uint32_t c) { return static_cast<uint8_t>((c >> 16) & 0xFF); }

}  // namespace

ztext::FontSpec DialogFont(int32_t pixels, int32_t weight) {
  ztext::FontSpec font;
  font.face = u"";
  font.pixelHeight = pixels;
  font.weight = weight;
  return font;
}

// Weighs each channel by amount / 255, with 127 added so the division rounds to nearest: 0 gives
// a, 255 gives b. A channel going from 32 to 224 by 18 becomes (32 * 237 + 224 * 18 + 127) / 255 =
// 46.
uint32_t MixColour(uint32_t a, uint32_t b, int amount) {
  const auto mix = [amount](uint32_t x, uint32_t y) {
    return static_cast<uint32_t>(
        (static_cast<int>(x) * (255 - amount) + static_cast<int>(y) * amount + 127) / 255);
  };
  return mix(Red(a), Red(b)) | (mix(Green(a), Green(b)) << 8) | (mix(Blue(a), Blue(b)) << 16);
}

// Leaves the border pixels at the top and right free: for a width of 400 the box covers x 359 to
// 398 and y 1 to 29.
DialogRect DialogCloseBox(int32_t width) {
  return {width - kCloseBoxWidth - 1, 1, kCloseBoxWidth, kDialogCaptionHeight - 1};
}

// Sizes below 1 become 1, so the buffer is never empty. It starts as zeros, alpha included, and
// Fill is what makes a pixel opaque.
DialogCanvas::DialogCanvas(int32_t width, int32_t height)
    : width_(std::max(width, 1)),
      height_(std::max(height, 1)),
      pixels_(static_cast<size_t>(width_) * static_cast<size_t>(height_) * kBytesPerPixel, 0) {}

void DialogCanvas::SetView(int32_t dx, int32_t dy, const DialogRect& clip) {
  dx_ = dx;
  dy_ = dy;
  clip_ = clip;
}

// Moves r by the view, then clamps it to the clip, which is in window pixels and is not moved
// itself. The max calls keep each lower bound at or below its upper one, as std::clamp requires,
// and the result never has a negative size. Without view or clip, {-5, 10, 20, 10} on a 100 by 50
// canvas becomes {0, 10, 15, 10}.
DialogRect DialogCanvas::Visible(const DialogRect& r) const {
  const DialogRect c = clip_.w > 0 && clip_.h > 0 ? clip_ : DialogRect{0, 0, width_, height_};
  const int32_t left = std::max(c.x, 0);
  const int32_t top = std::max(c.y, 0);
  const int32_t right = std::max(left, std::min(c.x + c.w, width_));
  const int32_t bottom = std::max(top, std::min(c.y + c.h, height_));
  const int32_t x0 = std::clamp(r.x + dx_, left, right);
  const int32_t y0 = std::clamp(r.y + dy_, top, bottom);
  const int32_t x1 = std::clamp(r.x + dx_ + r.w, x0, right);
  const int32_t y1 = std::clamp(r.y + dy_ + r.h, y0, bottom);
  return {x0, y0, x1 - x0, y1 - y0};
}

void DialogCanvas::Fill(const DialogRect& r, uint32_t colour) {
  const DialogRect v = Visible(r);
  const int32_t x0 = v.x;
  const int32_t y0 = v.y;
  const int32_t x1 = v.x + v.w;
  const int32_t y1 = v.y + v.h;
  for (int32_t y = y0; y < y1; ++y) {
    uint8_t* p = pixels_.data() + (static_cast<size_t>(y) * width_ + x0) * kBytesPerPixel;
    for (int32_t x = x0; x < x1; ++x, p += kBytesPerPixel) {
      // The buffer holds blue first, while a colour has red in its lowest byte, hence the reversed
      // order.
      p[0] = Blue(colour);
      p[1] = Green(colour);
      p[2] = Red(colour);
      p[3] = 0xFF;
    }
  }
}

void DialogCanvas::Frame(const DialogRect& r, uint32_t colour, int32_t t) {
  Fill({r.x, r.y, r.w, t}, colour);
  Fill({r.x, r.y + r.h - t, r.w, t}, colour);
  Fill({r.x, r.y, t, r.h}, colour);
  Fill({r.x + r.w - t, r.y, t, r.h}, colour);
}

void DialogCanvas::Text(const DialogRect& r, std::u16string_view text, uint32_t flags,
                        uint32_t colour, const ztext::FontSpec& font, const DialogRect& clip) {
  // clip is in the same coordinates as r, so it goes through the view too. DT_NOPREFIX is added
  // below: an ampersand in the text is drawn as it is, so mnemonic marks must be taken out
  // beforehand.
  const DialogRect c = Visible(clip.w > 0 && clip.h > 0 ? clip : r);
  if (text.empty() || r.w <= 0 || r.h <= 0 || c.w <= 0 || c.h <= 0) return;
  // The mask has the full size of r and not just its visible part, so that layout and ellipsis
  // stay the same however much is clipped away.
  std::vector<uint8_t> coverage(static_cast<size_t>(r.w) * static_cast<size_t>(r.h), 0);
  ztext::TextMask mask{coverage.data(), r.w, r.h, r.w};
  ztext::DrawText(ztext::TextEngine::Instance(), font, text, r.w, r.h, flags | DT_NOPREFIX, &mask);
  for (int32_t y = 0; y < r.h; ++y) {
    const int32_t py = r.y + dy_ + y;
    if (py < 0 || py >= height_) continue;
    for (int32_t x = 0; x < r.w; ++x) {
      const int32_t px = r.x + dx_ + x;
      const uint8_t a = coverage[static_cast<size_t>(y) * r.w + x];
      if (a == 0 || px < 0 || px >= width_ || !c.Contains({px, py})) continue;
      uint8_t* p = pixels_.data() + (static_cast<size_t>(py) * width_ + px) * kBytesPerPixel;
      // Blends by coverage and leaves alpha alone, so the pixels under the text should be filled
      // first. White at coverage 128 over black gives (255 * 128 + 127) / 255 = 128.
      p[0] = static_cast<uint8_t>((p[0] * (255 - a) + Blue(colour) * a + 127) / 255);
      p[1] = static_cast<uint8_t>((p[1] * (255 - a) + Green(colour) * a + 127) / 255);
      p[2] = static_cast<uint8_t>((p[2] * (255 - a) + Red(colour) * a + 127) / 255);
    }
  }
}

void DialogCanvas::WindowFrame(const DialogPalette& palette, std::u16string_view title,
                               bool closeHot) {
  Fill({0, 0, width_, height_}, palette.background);
  const uint32_t band = MixColour(palette.background, palette.text, kCaptionTint);
  Fill({0, 0, width_, kDialogCaptionHeight}, band);
  Fill({0, kDialogCaptionHeight - 1, width_, 1}, palette.buttonBorder);
  // The title ends short of the close box: at a width of 400 it spans 12 to 356, and the box
  // starts at 359.
  Text({kCaptionTextInset, 0, width_ - kCaptionTextInset - kCloseBoxWidth - 4,
        kDialogCaptionHeight - 1},
       title, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS, palette.text,
       DialogFont(kDialogCaptionTextPixels, 600));
  const DialogRect box = DialogCloseBox(width_);
  if (closeHot) Fill(box, kCloseHot);
  const uint32_t glyph = closeHot ? kWhite : palette.text;
  const int32_t cx = box.x + box.w / 2;
  const int32_t cy = box.y + box.h / 2;
  // Two diagonals, two pixels thick.
  for (int32_t d = -kCloseGlyphHalf; d <= kCloseGlyphHalf; ++d) {
    Fill({cx + d, cy + d, 2, 1}, glyph);
    Fill({cx + d, cy - d, 2, 1}, glyph);
  }
  // The border comes last, since the background, the band and its lower line all run to the canvas
  // edges.
  Frame({0, 0, width_, height_}, palette.buttonBorder);
}

void DialogCanvas::Button(const DialogPalette& palette, const DialogRect& r,
                          std::u16string_view label, bool hot, bool pressed, bool enabled,
                          bool isDefault) {
  uint32_t face = palette.button;
  // Pressed wins over hot, and a disabled button keeps the plain face whatever the pointer does.
  if (enabled && pressed)
    face = palette.buttonPressed;
  else if (enabled && hot)
    face = palette.buttonHot;
  Fill(r, face);
  const bool accent = enabled && (isDefault || hot);
  Frame(r, accent ? kDialogAccent : palette.buttonBorder);
  Text(r, label, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_END_ELLIPSIS,
       enabled ? palette.text : palette.disabledText);
}

void DialogCanvas::Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour,
                        int32_t pen) {
  const int32_t dx = std::abs(x1 - x0);
  const int32_t dy = std::abs(y1 - y0);
  const int32_t steps = std::max(dx, dy);
  // An odd pen is centred on the line, an even one reaches a pixel further right and down: pen 3
  // leads by 1, pen 2 by 0.
  const int32_t lead = (pen - 1) / 2;
  // Walks the longer axis pixel by pixel and rounds the other to nearest. From (0, 0) to (4, 1)
  // the y values are 0, 0, 1, 1, 1. A line of one point has steps 0 and skips the division.
  for (int32_t i = 0; i <= steps; ++i) {
    const int32_t x =
        steps == 0 ? x0 : x0 + ((x1 - x0) * i * 2 + (x1 > x0 ? steps : -steps)) / (2 * steps);
    const int32_t y =
        steps == 0 ? y0 : y0 + ((y1 - y0) * i * 2 + (y1 > y0 ? steps : -steps)) / (2 * steps);
    Fill({x - lead, y - lead, pen, pen}, colour);
  }
}

namespace {

// Whether pixel (x, y) of r lies inside the circle inscribed in r, shrunk by inner pixels.
bool InCircle(const DialogRect& r, int32_t x, int32_t y, double inner) {
  const double cx = r.x + r.w / 2.0;
  const double cy = r.y + r.h / 2.0;
  const double radius = std::min(r.w, r.h) / 2.0 - inner;
  // Tests the pixel's centre, which keeps the shape symmetric. In a 4 by 4 box the radius is 2 and
  // a corner's centre lies 1.5 off on both axes: 4.5 is more than 4, so it is outside.
  const double px = x + 0.5 - cx;
  const double py = y + 0.5 - cy;
  return px * px + py * py <= radius * radius;
}

}  // namespace

void DialogCanvas::FillCircle(const DialogRect& r, uint32_t colour) {
  for (int32_t y = r.y; y < r.y + r.h; ++y) {
    for (int32_t x = r.x; x < r.x + r.w; ++x) {
      if (InCircle(r, x, y, 0)) Fill({x, y, 1, 1}, colour);
    }
  }
}

void DialogCanvas::CircleOutline(const DialogRect& r, uint32_t colour) {
  for (int32_t y = r.y; y < r.y + r.h; ++y) {
    for (int32_t x = r.x; x < r.x + r.w; ++x) {
      // The ring is what lies in the full circle but not in the one a pixel smaller.
      if (InCircle(r, x, y, 0) && !InCircle(r, x, y, 1)) Fill({x, y, 1, 1}, colour);
    }
  }
}

void DialogCanvas::FocusFrame(const DialogRect& r, uint32_t colour) {
  if (r.w <= 0 || r.h <= 0) return;
  // Every second pixel from the top left corner is set; a width of 5 gives dots at 0, 2 and 4.
  for (int32_t x = r.x; x < r.x + r.w; x += 2) {
    Fill({x, r.y, 1, 1}, colour);
    Fill({x, r.y + r.h - 1, 1, 1}, colour);
  }
  for (int32_t y = r.y; y < r.y + r.h; y += 2) {
    Fill({r.x, y, 1, 1}, colour);
    Fill({r.x + r.w - 1, y, 1, 1}, colour);
  }
}

bool DialogCanvas::Present(zwin::WindowHandle window) const {
  zwin::WindowSystem* system = zwin::WindowSystem::Current();
  if (!system) return false;
  const std::shared_ptr<zwin::Window> target = system->Find(window);
  if (!target) return false;
  zgpu::RenderFrameView view;
  // The view points into this canvas's own buffer, with the stride counted in bytes.
  view.pixels = pixels_.data();
  view.width = width_;
  view.height = height_;
  view.stride = width_ * kBytesPerPixel;
  view.immediate = true;
  target->TakeFrame(view);
  return true;
}
