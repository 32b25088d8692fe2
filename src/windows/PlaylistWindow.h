#pragma once
// The playlist window of a stylesheet skin whose panes are not embedded in the main window: the
// skin's "playlist" visuals below the main window, hosting the list panes. The panes' painter
// and mouse handling are hooked in from outside (SetPanePainter, SetPaneMouse); without them the
// window draws the skin's playlist visuals (the lists' backdrops) alone. Resizable by its grips
// when the skin allows it, snapping to the main window's and the equalizer's edges. UI thread.

#include <cstdint>
#include <functional>

#include "windows/SatelliteWindow.h"

class PlaylistWindow final : public SatelliteWindow {
 public:
  static constexpr char kClassName[] = "zlvPlayerSkinPlaylist";
  static constexpr int32_t kDefaultDesignWidth = 550;
  static constexpr int32_t kDefaultDesignHeight = 220;

  PlaylistWindow(zwin::WindowSystem& system, SatelliteHost& host, SatelliteWindows& group);

  // --- hooks for the list panes
  // Paints the panes into the scene being built, once per frame.
  void SetPanePainter(std::function<void(WindowRenderScene&)> painter) {
    panePainter_ = std::move(painter);
  }
  // Mouse input for the panes, asked before the window's own handling; true when a pane took it.
  void SetPaneMouse(std::function<bool(const zwin::MouseEvent&)> mouse) {
    paneMouse_ = std::move(mouse);
  }
  // Files dropped on the window and keys pressed in it, for the panes.
  void SetPaneDrop(std::function<void(const zwin::DropEvent&)> drop) {
    paneDrop_ = std::move(drop);
  }
  void SetPaneKey(std::function<bool(const zwin::KeyEvent&)> key) { paneKey_ = std::move(key); }
  // Text typed into the window (type-ahead); true when the panes used it.
  void SetPaneText(std::function<bool(const zwin::TextInputEvent&)> text) {
    paneText_ = std::move(text);
  }
  // The panes' own timers (the header tip, the row-drag arm); true when the id was theirs.
  void SetPaneTimer(std::function<bool(uint64_t)> timer) { paneTimer_ = std::move(timer); }
  // Whether a client point lies on something of the panes (no window drag, no detach tip).
  void SetPaneOver(std::function<bool(zwin::Point)> over) { paneOver_ = std::move(over); }
  // The window was hidden (false) or is going away (true): the panes end their presses and
  // let the window go.
  void SetPaneGone(std::function<void(bool destroyed)> gone) { paneGone_ = std::move(gone); }
  // The window was shown: the panes catch up with what changed while they were out of sight.
  void SetPaneShown(std::function<void()> shown) { paneShown_ = std::move(shown); }
  // A separator or pane drag is under way: frames present at once.
  void SetPaneDragging(bool on) { paneDragging_ = on; }
  // How many frames painted the panes (tests).
  int32_t PanePaints() const { return panePaints_; }

  void OnDrop(zwin::WindowHandle w, const zwin::DropEvent& e) override;
  void OnKey(zwin::WindowHandle w, const zwin::KeyEvent& e) override;
  void OnTextInput(zwin::WindowHandle w, const zwin::TextInputEvent& e) override;
  void OnTimer(zwin::WindowHandle w, uint64_t id) override;
  void OnDestroy(zwin::WindowHandle w) override;
  // The panes' background work (durations, track texts, the library) reports here: a frame.
  int64_t OnMessage(zwin::WindowHandle w, uint32_t message, uint64_t wParam,
                    int64_t lParam) override;

 protected:
  const char* ClassName() const override { return kClassName; }
  const char* Role() const override { return "playlist"; }
  const char* CaptionKey() const override { return "menu.playlist"; }
  void DefaultDesignSize(int32_t* width, int32_t* height) const override {
    *width = kDefaultDesignWidth;
    *height = kDefaultDesignHeight;
  }
  zwin::ScreenRect InitialRect(const zwin::ScreenRect& owner, int32_t width,
                               int32_t height) const override;
  void AfterCreate(const zwin::ScreenRect& owner) override;
  int32_t ResizeSnapDistance() const override;
  void CollectResizeTargets(std::vector<int32_t>& widths, std::vector<int32_t>& lefts,
                            std::vector<int32_t>& rights) const override;
  bool DrawRole(WindowRenderScene& scene, const SkinRoleVisual& visual, const RenderRect& rect,
                const RenderRectF* clip) override;
  void AfterScene(WindowRenderScene& scene) override;
  bool ForwardMouse(const zwin::MouseEvent& e) override;
  // The skin's separators: a press on one drags it, resizing the panes beside it.
  bool OnPress(zwin::Point client, const zwin::MouseEvent& e) override;
  void OnPressMove(zwin::Point client) override;
  void OnPressRelease(zwin::Point client) override;
  bool CursorAt(zwin::Point client, zwin::CursorShape* shape) override;
  bool OverControl(zwin::Point client) override;
  bool Immediate() const override;
  void OnShown(bool shown) override;

 private:
  void PaintPanes(WindowRenderScene& scene);
  // The separator under a point (its id), or false.
  bool SeparatorAt(zwin::Point client, std::string* id);

  std::function<void(WindowRenderScene&)> panePainter_;
  std::function<bool(const zwin::MouseEvent&)> paneMouse_;
  std::function<void(const zwin::DropEvent&)> paneDrop_;
  std::function<bool(const zwin::KeyEvent&)> paneKey_;
  std::function<bool(const zwin::TextInputEvent&)> paneText_;
  std::function<bool(uint64_t)> paneTimer_;
  std::function<bool(zwin::Point)> paneOver_;
  std::function<void(bool)> paneGone_;
  std::function<void()> paneShown_;
  bool paneDragging_ = false;
  bool separatorDragging_ = false;
  bool panesPainted_ = false;
  int32_t panePaints_ = 0;
};
