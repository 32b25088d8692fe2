#pragma once
// The detach tip's window: a click-through tip that paints an info box with one line of text.
// How the text reaches the pixels is the painter the skin windows give (their font); without one
// the box is painted alone.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/window/WindowSystem.h"

class DockDetachTipWindow final : public zwin::WindowHandler {
 public:
  // Info background and text colours (0xRRGGBB).
  static constexpr uint32_t kBackground = 0xFFFFE1;
  static constexpr uint32_t kText = 0x000000;
  // The text's inset from the client edges.
  static constexpr int32_t kTextInsetX = 6;
  static constexpr int32_t kTextInsetY = 4;

  // Draws text into BGRA pixels inside (x, y, w, h), vertically centred, in the given colour.
  using TextPainter = std::function<void(uint8_t* bgra, int32_t width, int32_t height,
                                         int32_t stride, const std::u16string& text, int32_t x,
                                         int32_t y, int32_t w, int32_t h, uint32_t rgb)>;

  explicit DockDetachTipWindow(zwin::WindowSystem& system) : system_(system) {}

  void SetText(std::u16string text) { text_ = std::move(text); }
  const std::u16string& Text() const { return text_; }
  void SetTextPainter(TextPainter painter) { painter_ = std::move(painter); }

  void OnPaint(zwin::WindowHandle window, zwin::PaintCause cause) override;

 private:
  zwin::WindowSystem& system_;
  std::u16string text_;
  TextPainter painter_;
};
