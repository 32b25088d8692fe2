#pragma once
// The lyrics window of a stylesheet skin: the skin's "lyrics" visuals beside the main window,
// the scrolling lyrics of "lyrics.body" (drag to another line to seek there), its two
// timing-offset buttons, the close button and the other buttons of the role. It keeps drawing
// while a track plays with karaoke on and a line is current, and falls silent once the scroll
// settles otherwise.
// UI thread.

#include <cstdint>
#include <functional>

#include "render/LyricsViewRecords.h"
#include "render/painters/LyricsPainter.h"
#include "windows/LyricsScroll.h"
#include "windows/SatelliteWindow.h"

class LyricsWindow final : public SatelliteWindow {
 public:
  static constexpr char kClassName[] = "zlvPlayerSkinLyrics";
  static constexpr int32_t kDefaultDesignWidth = 360;
  static constexpr int32_t kDefaultDesignHeight = 480;
  // What one press of a timing-offset button moves the lyrics by (seconds).
  static constexpr double kNudgeSeconds = 0.5;
  // Bodies not wider than this get no timing buttons.
  static constexpr int32_t kMinNudgeBodyWidth = 39;

  LyricsWindow(zwin::WindowSystem& system, SatelliteHost& host, SatelliteWindows& group);

  // The context menu (the main window's menu): a right click opens it at the pointer, the
  // keyboard's request (Shift+F10) at the window's centre; screen pixels.
  void SetContextMenu(std::function<void(zwin::Point screen)> menu) { menu_ = std::move(menu); }
  // The timing buttons of the body (valid only while a line is current).
  LyricsNudgeLayout NudgeButtons();
  // 0 (0.5 s later), 1 (0.5 s earlier) or -1.
  int32_t HitNudge(zwin::Point client);
  // Whether the lyrics stay still between changes ("--karaoke" off and no drag).
  bool HeldStill();
  // The main window's tick: advances the scroll of a shown, idle window.
  void OnMainTick();
  // The lyrics changed: the view lays out again and the scroll jumps to the new line.
  void OnLyricsChanged();
  const LyricsScrollState& Scroll() const { return scroll_; }
  int32_t HoveredNudge() const { return hoveredNudge_; }
  int32_t PressedNudge() const { return pressedNudge_; }

  void OnMouse(zwin::WindowHandle w, const zwin::MouseEvent& e) override;
  void OnKey(zwin::WindowHandle w, const zwin::KeyEvent& e) override;

 protected:
  const char* ClassName() const override { return kClassName; }
  const char* Role() const override { return "lyrics"; }
  const char* CaptionKey() const override { return "menu.lyrics"; }
  void DefaultDesignSize(int32_t* width, int32_t* height) const override {
    *width = kDefaultDesignWidth;
    *height = kDefaultDesignHeight;
  }
  zwin::ScreenRect InitialRect(const zwin::ScreenRect& owner, int32_t width,
                               int32_t height) const override;
  int32_t ResizeSnapDistance() const override;
  bool DrawRole(WindowRenderScene& scene, const SkinRoleVisual& visual, const RenderRect& rect,
                const RenderRectF* clip) override;
  bool OnPress(zwin::Point client, const zwin::MouseEvent& e) override;
  void OnPressMove(zwin::Point client) override;
  void OnPressRelease(zwin::Point client) override;
  bool OverControl(zwin::Point client) override;
  void BeforePacerTick() override;

 private:
  const SkinRoleVisual* Body() const;
  RenderRect BodyRect();
  LyricsTimeline Timeline();
  LyricsPlayback PlaybackNow();
  bool HasCurrentLine();
  // One scroll step; true when the view must keep drawing.
  bool Advance();

  LyricsViewState view_;
  LyricsScrollState scroll_;
  int32_t hoveredNudge_ = -1;
  int32_t pressedNudge_ = -1;
  bool lyricsDragging_ = false;
  std::function<void(zwin::Point)> menu_;
};
