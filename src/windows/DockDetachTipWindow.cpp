/*
 * Paints the whole tip in memory and hands it over as one frame. Each paint builds a fresh pixel
 * buffer with a one-pixel border in the text colour, lets the optional painter draw the text
 * inside the insets, then passes the buffer to the window's object if that is still found.
 */
#include "windows/DockDetachTipWindow.h"

#include <vector>

namespace {

// Writes opaque BGRA: 0xFFFFE1 becomes the bytes E1 FF FF FF.
void PutPixel(uint8_t* row, int32_t x, uint32_t rgb) {
  uint8_t* p = row + static_cast<size_t>(x) * 4;
  p[0] = static_cast<uint8_t>(rgb & 0xFF);
  p[1] = static_cast<uint8_t>((rgb >> 8) & 0xFF);
  p[2] = static_cast<uint8_t>((rgb >> 16) & 0xFF);
  p[3] = 0xFF;
}

}  // namespace

void DockDetachTipWindow::OnPaint(zwin::WindowHandle window, zwin::PaintCause) {
  int32_t width = 0;
  int32_t height = 0;
  if (!system_.GetClientSize(window, &width, &height) || width < 1 || height < 1) return;
  const int32_t stride = width * 4;
  std::vector<uint8_t> pixels(static_cast<size_t>(stride) * static_cast<size_t>(height));
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(stride);
    const bool edgeRow = y == 0 || y == height - 1;
    for (int32_t x = 0; x < width; ++x) {
      PutPixel(row, x, (edgeRow || x == 0 || x == width - 1) ? kText : kBackground);
    }
  }
  if (painter_) {
    painter_(pixels.data(), width, height, stride, text_, kTextInsetX, kTextInsetY,
             width - 2 * kTextInsetX, height - 2 * kTextInsetY, kText);
  }
  if (const auto object = system_.Find(window)) {
    zgpu::RenderFrameView frame;
    // A bare pointer into a local buffer, which is freed when OnPaint returns.
    frame.pixels = pixels.data();
    frame.width = width;
    frame.height = height;
    frame.stride = stride;
    frame.immediate = true;
    object->TakeFrame(frame);
  }
}
