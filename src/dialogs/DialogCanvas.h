#pragma once
// The drawing of our dialog windows (progress window, prompts): a CPU frame of the window's size
// in premultiplied BGRA, filled and framed in the dialog palette, with text through the text
// layer (CJK through its fallbacks), handed to the window when done. Every dialog window has the
// same frame: a one-pixel border, a caption band with the title and a close box, and the body.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/FontSpec.h"
#include "platform/window/WindowTypes.h"
#include "windows/DialogTheme.h"

// Colours 0x00BBGGRR, as the palette's.
inline constexpr uint32_t kDialogAccent = 0xD77800;        // focus, default button, selection
inline constexpr uint32_t kDialogProgressFill = 0x25B006;  // the bar's done part
inline constexpr int32_t kDialogCaptionHeight = 30;
inline constexpr int32_t kDialogTextPixels = 14;
inline constexpr int32_t kDialogCaptionTextPixels = 14;

struct DialogRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t w = 0;
  int32_t h = 0;
  bool Contains(zwin::Point p) const { return p.x >= x && p.y >= y && p.x < x + w && p.y < y + h; }
};

// The dialog font: the default sans family at the given pixel height.
ztext::FontSpec DialogFont(int32_t pixels = kDialogTextPixels, int32_t weight = 400);

class DialogCanvas {
 public:
  DialogCanvas(int32_t width, int32_t height);

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  const std::vector<uint8_t>& Pixels() const { return pixels_; }

  void Fill(const DialogRect& r, uint32_t colour);
  // A frame of the given thickness inside r.
  void Frame(const DialogRect& r, uint32_t colour, int32_t thickness = 1);
  // Text in r by the text layer's flags (TextFlags.h), drawn only inside clip (r itself when
  // clip is empty).
  void Text(const DialogRect& r, std::u16string_view text, uint32_t flags, uint32_t colour,
            const ztext::FontSpec& font = DialogFont(), const DialogRect& clip = {});
  // The whole frame: background, border, caption band with title and close box (hot: pointer
  // over it).
  void WindowFrame(const DialogPalette& palette, std::u16string_view title, bool closeHot);
  // A push button: face by state, border (accent when it is the default or has the focus).
  void Button(const DialogPalette& palette, const DialogRect& r, std::u16string_view label,
              bool hot, bool pressed, bool enabled, bool isDefault);

  // A line from (x0, y0) to (x1, y1), both ends drawn, with a square pen of this width.
  void Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour, int32_t pen = 1);
  // A filled circle inside r, or its one-pixel outline.
  void FillCircle(const DialogRect& r, uint32_t colour);
  void CircleOutline(const DialogRect& r, uint32_t colour);
  // A dotted one-pixel frame inside r (the keyboard focus).
  void FocusFrame(const DialogRect& r, uint32_t colour);

  // Hands the frame to the window (false when it is gone).
  bool Present(zwin::WindowHandle window) const;

  // The view the next drawing goes through: coordinates are moved by (dx, dy) and everything is
  // cut to clip (window pixels; empty: the whole canvas). A scroll host draws its content so.
  void SetView(int32_t dx, int32_t dy, const DialogRect& clip = {});
  void ResetView() { SetView(0, 0); }

 private:
  // r moved by the view and cut to its clip and the canvas.
  DialogRect Visible(const DialogRect& r) const;

  int32_t width_;
  int32_t height_;
  std::vector<uint8_t> pixels_;
  int32_t dx_ = 0;
  int32_t dy_ = 0;
  DialogRect clip_;
};

// The close box of a dialog of this width, in window pixels.
DialogRect DialogCloseBox(int32_t width);
// Mixes two 0x00BBGGRR colours (amount of b: 0..255).
uint32_t MixColour(uint32_t a, uint32_t b, int amount);
