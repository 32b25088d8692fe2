#pragma once
// The player's main window: a borderless top-level window showing the loaded skin's "main"
// visuals. One object per process, created once by the program entry and kept for the whole run.
// The window layer calls it as the window's handler (the handler object stands where a window
// procedure would); Handle is the one place messages are decided, and a close asked for inside
// a message is carried out after that message, once. UI thread.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "foundation/Fnv1a.h"
#include "platform/window/WindowHandler.h"
#include "platform/window/WindowSystem.h"
#include "render/RenderRect.h"
#include "render/WindowRenderScene.h"
#include "render/painters/WindowSceneBuilder.h"
#include "skin/RectMapFn.h"

class MainWindowHost;
struct SkinRoleVisual;

// The fixed control rectangles, client pixels; an empty rectangle means "not present".
struct MainControlRects {
  RenderRect prev, play, stop, next, seek, volume, close, min, max, menu, title, lcd, toggleEq,
      togglePlaylist, toggleLyrics, vis, cover, lyrics;
};

class MainSkinWindow final : public zwin::WindowHandler {
 public:
  static constexpr char kClassName[] = "zlvPlayerSkinMain";
  static constexpr char kCaption[] = "Zelvo Music Suite";
  static constexpr int32_t kDefaultDesignWidth = 550;
  static constexpr int32_t kDefaultDesignHeight = 186;
  // Hit codes of the controls (the input work numbers the rest).
  static constexpr int32_t kHitSeek = 5;
  static constexpr int32_t kHitVolume = 6;

  // Presents a built frame; immediate asks for no vertical synchronisation.
  using PresentFn = std::function<bool(zwin::WindowHandle, WindowRenderScene&, bool immediate)>;

  MainSkinWindow(zwin::WindowSystem& system, MainWindowHost& host);
  ~MainSkinWindow() override;
  MainSkinWindow(const MainSkinWindow&) = delete;
  MainSkinWindow& operator=(const MainSkinWindow&) = delete;

  // Creates the window at its scaled design size centred on the primary monitor's work area and
  // shows it with the command. False when the window cannot be made (nothing is wired then).
  bool Create(zwin::ShowCommand show = zwin::ShowCommand::Show);
  zwin::WindowHandle Hwnd() const { return hwnd_; }

  // Private messages (AppMessages.h) and the window messages the layer has no callback for.
  int64_t Handle(uint32_t message, uint64_t wParam, int64_t lParam);

  // --- sizing
  void UpdateClientSize();
  void ApplyDesignSize();
  void ReapplySkin();
  void GetMinSize(int32_t* width, int32_t* height) const;
  bool IsResizable() const;
  void ToggleMaximize();
  void Minimize();
  // Asks the window to save the session and close (after the current message).
  void PostExit();
  void OnDpiChanged(const zwin::ScreenRect* suggested);
  int32_t DesignWidth() const { return designWidth_; }
  int32_t DesignHeight() const { return designHeight_; }
  int32_t ClientWidth() const { return clientWidth_; }
  int32_t ClientHeight() const { return clientHeight_; }
  bool Maximised() const { return maximised_; }

  // --- layout
  void Relayout();
  void LayoutRoles();
  RenderRect MapRoleRect(const SkinRoleVisual& visual);
  RectMapFn EmbeddedMapFn();
  const MainControlRects& Controls() const { return rects_; }

  // --- ticking
  void OnTick();
  bool UiNeedsContinuousPaint(bool includeShaders);
  // The period timer 1 runs at now.
  uint32_t TickPeriodMs() const { return continuous_ ? kFastTick : kSlowTick; }

  // --- painting
  // Builds and presents one frame; false when the loaded skin is not a stylesheet skin.
  bool PaintCssGpuFrame(int32_t width, int32_t height);
  // The window's own painter for one visual; true when the visual is finished.
  bool DrawRole(WindowRenderScene& scene, const SkinRoleVisual& visual, const RenderRect& rect,
                const RenderRectF* clip);
  // Paints the embedded list panes once per frame (through the list-pane hook).
  void PaintListPanes();

  // --- hooks for the parts of the window built elsewhere
  // Role painters asked before the window's own ones, newest first; each returns true when it
  // finished the visual (the text roles, the spectrum, the cover, the lyrics view...).
  void AddRolePainter(RoleDrawFn painter);
  // Paints the embedded list panes into the scene being built (the list-pane work).
  void SetListPanePainter(std::function<void(WindowRenderScene&)> painter);
  void SetPresentFn(PresentFn present) { present_ = std::move(present); }
  // Called after each frame the window system took (screenshots, tests).
  void SetFramePresented(std::function<void()> fn) { framePresented_ = std::move(fn); }
  // Whether a drag that asks for immediate presents is under way (edge resize, separator or
  // split-edge drag); the input work sets these.
  void SetResizing(bool on) { resizing_ = on; }
  void SetSeparatorDragging(bool on) { separatorDragging_ = on; }
  void SetSplitEdgeDragging(bool on) { splitEdgeDragging_ = on; }
  bool Destroying() const { return destroying_; }

  // --- zwin::WindowHandler
  void OnCreate(zwin::WindowHandle w) override;
  void OnPaint(zwin::WindowHandle w, zwin::PaintCause cause) override;
  int64_t OnMessage(zwin::WindowHandle w, uint32_t message, uint64_t wParam,
                    int64_t lParam) override;
  void OnTimer(zwin::WindowHandle w, uint64_t id) override;
  void OnMouse(zwin::WindowHandle w, const zwin::MouseEvent& e) override;
  void OnKey(zwin::WindowHandle w, const zwin::KeyEvent& e) override;
  void OnDrop(zwin::WindowHandle w, const zwin::DropEvent& e) override;
  void OnCommand(zwin::WindowHandle w, uint32_t command) override;
  void OnRectChanged(zwin::WindowHandle w, const zwin::ScreenRect& r) override;
  void OnMonitorChanged(zwin::WindowHandle w) override;
  void OnDisplayChanged(zwin::WindowHandle w) override;
  bool OnCloseRequest(zwin::WindowHandle w) override;
  void OnDestroy(zwin::WindowHandle w) override;

  // --- panes
  // The embedded list panes' input, offered each mouse, key and timer event first; each returns
  // true when it took the event (the window then does nothing more with it).
  struct PaneInput {
    std::function<bool(const zwin::MouseEvent&)> mouse;
    std::function<bool(const zwin::KeyEvent&)> key;
    std::function<bool(uint64_t)> timer;
  };
  void SetPaneInput(PaneInput input) { paneInput_ = std::move(input); }
  // --- end panes

  // The last frame built (tests compare it with what the screen shows).
  WindowRenderScene& Scene() { return scene_; }
  // Counters the tests read.
  int32_t ListPanePaintsThisFrame() const { return listPanePaints_; }

 private:
  static constexpr uint32_t kFastTick = 33;
  static constexpr uint32_t kSlowTick = 200;

  void ComputeDesignSize();
  bool StylesheetSkin() const;
  RenderRect ComputeRoleRect(const SkinRoleVisual& visual);
  void ClampToRightNeighbours(const SkinRoleVisual& visual, int32_t* x, int32_t* width);
  void AfterMessage();
  // The topmost "main" control with an action under a client point, or null.
  const SkinRoleVisual* ActionVisualAt(zwin::Point p);
  void RequestClose();
  void Invalidate();
  void OnSized();
  bool ImmediatePresent() const;
  bool DrawTimeDisplay(WindowRenderScene& scene, const SkinRoleVisual& visual,
                       const RenderRect& rect, const RenderRectF* clip);
  float SeekDisplayFraction() const;

  zwin::WindowSystem& system_;
  MainWindowHost& host_;

  int32_t lastPlayState_ = -1;
  zwin::WindowHandle hwnd_ = 0;
  int32_t dpi_ = 96;
  WindowRenderScene scene_;
  std::unordered_map<std::string, RenderRect, Fnv1aKeyHash, std::equal_to<>> roleRectCache_{8};
  std::unordered_set<std::string, Fnv1aKeyHash, std::equal_to<>> rectsInProgress_;
  std::unordered_set<std::string, Fnv1aKeyHash, std::equal_to<>> fitBoundsStack_;
  bool layoutValid_ = false;
  int32_t designWidth_ = 0;
  int32_t designHeight_ = 0;
  int32_t clientWidth_ = 0;
  int32_t clientHeight_ = 0;
  bool userResized_ = false;
  bool resizing_ = false;
  bool separatorDragging_ = false;
  bool splitEdgeDragging_ = false;
  MainControlRects rects_;
  int32_t hoverCode_ = 0;
  bool seekDragging_ = false;
  bool volumeDragging_ = false;
  float volumeValue_ = 1.0f;
  bool seekPending_ = false;
  float seekPreview_ = 0;
  bool maximised_ = false;
  zwin::ScreenRect restoreRect_;
  bool minimised_ = false;
  bool destroying_ = false;
  bool closeRequested_ = false;
  int32_t handlerDepth_ = 0;
  bool moving_ = false;  // the window follows the pointer
  zwin::Point grab_;

  // The tick's own state.
  bool continuous_ = true;
  int32_t housekeepingCount_ = 0;
  int64_t lastAccessCheckMs_ = -1;
  int64_t lastEphemeralPollMs_ = -1;
  int64_t lastListenTickMs_ = -1;

  // Painting.
  std::vector<RoleDrawFn> rolePainters_;
  std::function<void(WindowRenderScene&)> listPanePainter_;
  PresentFn present_;
  std::function<void()> framePresented_;
  WindowRenderScene* frameScene_ = nullptr;  // the scene being built, for PaintListPanes
  bool listPanesPainted_ = false;
  int32_t listPanePaints_ = 0;
  PaneInput paneInput_;  // --- panes
};
