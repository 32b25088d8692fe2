#pragma once
// The main window's hover tip: one click-through tip window of the layer showing one line of
// text in a box, coloured from the skin's ":root" palette, and where it goes beside the cursor
// (flipped left and up at the work area's edges, so a panel never hides it). UI thread.

#include <cstdint>
#include <string>

#include "platform/window/WindowSystem.h"

// The box around the text and the tip's offset from the cursor.
inline constexpr int32_t kTipPadX = 7;
inline constexpr int32_t kTipPadY = 5;
inline constexpr int32_t kTipCursorDx = 14;
inline constexpr int32_t kTipCursorDy = 18;
inline constexpr int32_t kTipFlipGapY = 8;
// The size of a text that cannot be measured.
inline constexpr int32_t kTipFallbackWidth = 120;
inline constexpr int32_t kTipFallbackHeight = 18;
inline constexpr int32_t kTipFontPixels = 13;

// The tip's rectangle for a text extent at the cursor inside the work area.
zwin::ScreenRect PlaceTip(zwin::Point cursor, int32_t textWidth, int32_t textHeight,
                          const zwin::ScreenRect& workArea);

class TipWindow final : public zwin::WindowHandler {
 public:
  static constexpr char kClassName[] = "zlvPlayModeTip";
  // Info colours (0xRRGGBB) used when the skin names none.
  static constexpr uint32_t kDefaultBackground = 0xFFFFE1;
  static constexpr uint32_t kDefaultText = 0x000000;

  explicit TipWindow(zwin::WindowSystem& system) : system_(system) {}
  ~TipWindow() override;
  TipWindow(const TipWindow&) = delete;
  TipWindow& operator=(const TipWindow&) = delete;

  // Colours 0xRRGGBB.
  void SetColors(uint32_t background, uint32_t text) { background_ = background, text_ = text; }
  // Shows the text beside the cursor (creating the window at the first show); false when the
  // window cannot be made.
  bool Show(const std::u16string& text, zwin::Point cursor);
  // Moves a shown tip with the cursor without resizing it.
  void Follow(zwin::Point cursor);
  void Hide();
  void Destroy();

  bool Visible() const { return visible_; }
  const std::u16string& Text() const { return tipText_; }
  zwin::WindowHandle Handle() const { return hwnd_; }
  const zwin::ScreenRect& Rect() const { return rect_; }

  void OnPaint(zwin::WindowHandle window, zwin::PaintCause cause) override;

 private:
  bool Ensure();
  zwin::ScreenRect WorkAreaAt(zwin::Point p) const;

  zwin::WindowSystem& system_;
  zwin::WindowHandle hwnd_ = 0;
  uint32_t background_ = kDefaultBackground;
  uint32_t text_ = kDefaultText;
  std::u16string tipText_;
  zwin::ScreenRect rect_;
  bool visible_ = false;
};
