/*
 * Draws a one-line text in a bordered box beside the cursor, in software. Show creates the window
 * when needed, measures the text and places the box; Follow moves that box using the size kept in
 * rect_. OnPaint works later from the stored text and colours, so Show stores the text before it
 * asks for a repaint. The window calls back into this object without owning it, which is why the
 * destructor destroys the window.
 */
#include "windows/TipWindow.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/text/TextFlags.h"
#include "platform/text/TextLayout.h"

namespace {

ztext::FontSpec TipFont() {
  ztext::FontSpec font;
  font.pixelHeight = kTipFontPixels;
  return font;
}

// Writes 0xRRGGBB as the bytes blue, green, red, alpha: 0xFFFFE1 becomes E1 FF FF FF.
void PutPixel(uint8_t* p, uint32_t rgb) {
  p[0] = static_cast<uint8_t>(rgb & 0xFF);
  p[1] = static_cast<uint8_t>((rgb >> 8) & 0xFF);
  p[2] = static_cast<uint8_t>((rgb >> 16) & 0xFF);
  p[3] = 0xFF;
}

// Blends one colour channel: coverage 0 gives exactly a, 255 exactly b. The channels are signed
// because cb - ca can be negative: from 255 to 0 at coverage 128 gives 255 - 128 = 127.
uint8_t Mix(uint32_t a, uint32_t b, int shift, uint8_t coverage) {
  const int32_t ca = static_cast<int32_t>((a >> shift) & 0xFF);
  const int32_t cb = static_cast<int32_t>((b >> shift) & 0xFF);
  return static_cast<uint8_t>(ca + (cb - ca) * coverage / 255);
}

bool Holds(const zwin::ScreenRect& r, zwin::Point p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// Squared distance from the rectangle, 0 inside. The right and bottom edges are exclusive, hence
// the + 1: with right = 1920, x = 1920 is already 1 away. The squares need 64 bits.
int64_t DistanceTo(const zwin::ScreenRect& r, zwin::Point p) {
  const int64_t dx = p.x < r.left ? r.left - p.x : p.x >= r.right ? p.x - r.right + 1 : 0;
  const int64_t dy = p.y < r.top ? r.top - p.y : p.y >= r.bottom ? p.y - r.bottom + 1 : 0;
  return dx * dx + dy * dy;
}

}  // namespace

zwin::ScreenRect PlaceTip(zwin::Point cursor, int32_t textWidth, int32_t textHeight,
                          const zwin::ScreenRect& work) {
  if (textWidth < 1) textWidth = kTipFallbackWidth;
  if (textHeight < 1) textHeight = kTipFallbackHeight;
  const int32_t w = textWidth + 2 * kTipPadX;
  const int32_t h = textHeight + 2 * kTipPadY;
  int32_t x = cursor.x + kTipCursorDx;
  int32_t y = cursor.y + kTipCursorDy;
  // Near the right edge the box is pinned kTipCursorDx short of it. With work.right 1920, a text
  // 100 wide (w = 114) and the cursor at 1800, 1942 > 1920, so x = 1792. The test counts the
  // offset twice so that x doesn't jump when the pinning sets in.
  if (cursor.x + w + 2 * kTipCursorDx > work.right) x = work.right - (w + kTipCursorDx);
  if (y + h > work.bottom) y = cursor.y - h - kTipFlipGapY;
  // Clamped last, so a tip larger than the work area keeps its left and top edges in view.
  x = std::max(x, work.left);
  y = std::max(y, work.top);
  return {x, y, x + w, y + h};
}

TipWindow::~TipWindow() { Destroy(); }

bool TipWindow::Ensure() {
  if (hwnd_ && system_.IsWindow(hwnd_)) return true;
  hwnd_ = 0;
  system_.RegisterClass({kClassName, false});
  zwin::WindowParams params;
  params.className = kClassName;
  params.kind = zwin::WindowKind::Tip;
  params.rect = {0, 0, 1, 1};
  params.opaqueColor = background_;
  // The aliasing shared_ptr has no owner: releasing it never deletes this object.
  hwnd_ =
      system_.Create(params, std::shared_ptr<zwin::WindowHandler>(std::shared_ptr<void>(), this));
  return hwnd_ != 0;
}

zwin::ScreenRect TipWindow::WorkAreaAt(zwin::Point p) const {
  const std::vector<zwin::MonitorInfo>& monitors = system_.Monitors();
  const zwin::MonitorInfo* best = nullptr;
  for (const zwin::MonitorInfo& m : monitors) {
    if (Holds(m.rect, p)) {
      best = &m;
      break;
    }
    // A point on no monitor takes the nearest one; on a tie the earlier in the list stays.
    if (!best || DistanceTo(m.rect, p) < DistanceTo(best->rect, p)) best = &m;
  }
  if (best) return best->work;
  zwin::ScreenRect work{0, 0, 1 << 16, 1 << 16};
  system_.MonitorWorkRect(system_.PrimaryMonitor(), &work);
  return work;
}

bool TipWindow::Show(const std::u16string& text, zwin::Point cursor) {
  if (!Ensure()) return false;
  tipText_ = text;
  ztext::TextEngine& engine = ztext::TextEngine::Instance();
  const ztext::FontSpec font = TipFont();
  const int32_t width = ztext::MeasureTextExtent(engine, font, text);
  const int32_t height = engine.Metrics(font).Height();
  rect_ = PlaceTip(cursor, width, height, WorkAreaAt(cursor));
  system_.SetRect(hwnd_, rect_);
  system_.Show(hwnd_, zwin::ShowCommand::ShowNoActivate);
  visible_ = true;
  system_.Invalidate(hwnd_);
  return true;
}

void TipWindow::Follow(zwin::Point cursor) {
  if (!visible_ || !hwnd_) return;
  const int32_t w = rect_.right - rect_.left;
  const int32_t h = rect_.bottom - rect_.top;
  // PlaceTip adds the padding again, so it is taken off first: 114 - 14 = 100 gives back a width
  // of 114.
  rect_ = PlaceTip(cursor, w - 2 * kTipPadX, h - 2 * kTipPadY, WorkAreaAt(cursor));
  system_.SetRect(hwnd_, rect_);
}

void TipWindow::Hide() {
  if (visible_ && hwnd_ && system_.IsWindow(hwnd_)) system_.Show(hwnd_, zwin::ShowCommand::Hide);
  visible_ = false;
}

void TipWindow::Destroy() {
  visible_ = false;
  if (hwnd_ && system_.IsWindow(hwnd_)) system_.Destroy(hwnd_);
  hwnd_ = 0;
}

void TipWindow::OnPaint(zwin::WindowHandle window, zwin::PaintCause) {
  int32_t width = 0;
  int32_t height = 0;
  if (!system_.GetClientSize(window, &width, &height) || width < 1 || height < 1) return;
  const int32_t stride = width * 4;
  std::vector<uint8_t> pixels(static_cast<size_t>(stride) * static_cast<size_t>(height));
  const int32_t textW = std::max(1, width - 2 * kTipPadX);
  const int32_t textH = std::max(1, height - 2 * kTipPadY);
  // Coverage spans the client area less the padding, at least 1x1, and starts at 0: an empty text
  // leaves a plain box with its border.
  std::vector<uint8_t> coverage(static_cast<size_t>(textW) * static_cast<size_t>(textH), 0);
  if (!tipText_.empty()) {
    ztext::TextMask mask{coverage.data(), textW, textH, textW};
    ztext::DrawText(ztext::TextEngine::Instance(), TipFont(), tipText_, textW, textH,
                    DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX, &mask);
  }
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(stride);
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = row + static_cast<size_t>(x) * 4;
      if (y == 0 || y == height - 1 || x == 0 || x == width - 1) {
        PutPixel(p, text_);
        continue;
      }
      const int32_t tx = x - kTipPadX;
      const int32_t ty = y - kTipPadY;
      // Pixels in the padding lie outside the mask and must not index it; coverage 0 gives them
      // the background.
      const uint8_t c = (tx >= 0 && tx < textW && ty >= 0 && ty < textH)
                            ? coverage[static_cast<size_t>(ty) * textW + static_cast<size_t>(tx)]
                            : 0;
      p[0] = Mix(background_, text_, 0, c);
      p[1] = Mix(background_, text_, 8, c);
      p[2] = Mix(background_, text_, 16, c);
      p[3] = 0xFF;
    }
  }
  if (const auto object = system_.Find(window)) {
    zgpu::RenderFrameView frame;
    // The frame only points into pixels, which ends with this call.
    frame.pixels = pixels.data();
    frame.width = width;
    frame.height = height;
    frame.stride = stride;
    frame.immediate = true;
    object->TakeFrame(frame);
  }
}
