#pragma once
// What the three satellite windows of a stylesheet skin (playlist, equalizer, lyrics) share: an
// owned tool window without a taskbar entry, created hidden beside the main window, showing the
// skin's visuals of its role through the window scene builder, paced by the FramePacer, moved
// and docked through the group's DockGroup (window drags, Ctrl detaching, the detach tip) and,
// when the skin lets it, resized by the grips around its visible frame. The windows themselves
// add their painters and their own presses. The window layer calls the object as the window's
// handler. UI thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "image/RenderRect.h"
#include "platform/window/WindowHandler.h"
#include "platform/window/WindowSystem.h"
#include "render/SceneFootprint.h"
#include "render/WindowRenderScene.h"
#include "render/painters/WindowSceneBuilder.h"
#include "skin/RectMapFn.h"
#include "skin/SkinRuntime.h"
#include "windows/RoleRectCache.h"

class SatelliteHost;
class SatelliteWindows;
class SkinSet;
struct SkinRoleVisual;

class SatelliteWindow : public zwin::WindowHandler {
 public:
  // The gap between the main window and a satellite placed at creation.
  static constexpr int32_t kPlaceGapPx = 2;
  // The caption text's colour when the title visual sets none (0x00BBGGRR).
  static constexpr uint32_t kTitleColor = 0xF8F0E8;
  static constexpr int32_t kTitleWeight = 400;

  using PresentFn = std::function<bool(zwin::WindowHandle, WindowRenderScene&, bool immediate)>;

  // index: the DockGroup satellite index (0 playlist, 1 equalizer, 2 lyrics).
  SatelliteWindow(zwin::WindowSystem& system, SatelliteHost& host, SatelliteWindows& group,
                  int index);
  ~SatelliteWindow() override;
  SatelliteWindow(const SatelliteWindow&) = delete;
  SatelliteWindow& operator=(const SatelliteWindow&) = delete;

  // Creates the hidden window beside the owner; false when it cannot be made.
  bool Create(zwin::WindowHandle owner);
  // Hides, or shows without activation (nothing during start-up or while the main window is
  // missing or hidden).
  void Show(bool show);
  // Hides; a window that was shown leaves a log line with the reason.
  void Hide(const char* reason);
  bool Visible() const;
  zwin::WindowHandle Hwnd() const { return hwnd_; }
  int Index() const { return index_; }

  // After a skin switch: the design size again; the window follows it unless the user sized it.
  void ApplySkinSize();
  // Sets userResized when the client size is not the scaled design size (never clears it).
  void UpdateResizedFlag();
  bool UserResized() const { return userResized_; }
  // The window takes its design size again at the next ApplySkinSize.
  void ClearResizedFlag() { userResized_ = false; }
  void GetMinSize(int32_t* width, int32_t* height) const;
  bool IsResizable() const;
  int32_t DesignWidth() const { return designWidth_; }
  int32_t DesignHeight() const { return designHeight_; }
  int32_t ClientWidth() const { return clientWidth_; }
  int32_t ClientHeight() const { return clientHeight_; }
  // The frame insets of the window ("--board" of its window visual, scaled).
  void FrameInsets(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) const;

  // The window's rectangle map: visible visuals of its role at the client size. Inside a frame
  // the rectangles of the last frame serve while nothing the layout reads changed.
  RenderRect MapRoleRect(const SkinRoleVisual& visual);
  // The rectangle the frames keep for a visual, or null (tests compare it with a fresh layout).
  const RenderRect* KeptRoleRect(const SkinRoleVisual& visual) const {
    return roleRects_.Kept(visual);
  }
  // A client point in the design units the skin's hit tests use.
  zwin::Point ToDesign(zwin::Point client) const;

  // Builds and presents one frame; false without a stylesheet skin or a window.
  bool PaintFrame();
  // Keeps the window drawing for the pacer's keep-alive.
  void RequestFrames();
  void SetPresentFn(PresentFn present) { present_ = std::move(present); }
  // Called after each frame the window presented (screenshots, tests).
  void SetFramePresented(std::function<void()> fn) { framePresented_ = std::move(fn); }
  int64_t FramesPresented() const { return framesPresented_; }
  // Pacer frames left out because nothing could have changed since the last one built.
  int64_t StillFrames() const { return stillFrames_; }
  // Called as the window is destroyed, while it still has its handle and place (the main window's
  // destroy takes its satellites first).
  void SetBeforeDestroy(std::function<void(SatelliteWindow&)> fn) {
    beforeDestroy_ = std::move(fn);
  }
  WindowRenderScene& Scene() { return scene_; }

  // --- zwin::WindowHandler
  void OnPaint(zwin::WindowHandle w, zwin::PaintCause cause) override;
  void OnTimer(zwin::WindowHandle w, uint64_t id) override;
  void OnMouse(zwin::WindowHandle w, const zwin::MouseEvent& e) override;
  void OnRectChanged(zwin::WindowHandle w, const zwin::ScreenRect& r) override;
  void OnCaptureLost(zwin::WindowHandle w) override;
  void OnActivate(zwin::WindowHandle w) override;
  // The monitors changed: a window left on none comes back onto the nearest work area.
  void OnDisplayChanged(zwin::WindowHandle w) override;
  bool OnCloseRequest(zwin::WindowHandle w) override;
  void OnDestroy(zwin::WindowHandle w) override;

 protected:
  // --- what each window supplies
  virtual const char* ClassName() const = 0;
  virtual const char* Role() const = 0;
  virtual const char* CaptionKey() const = 0;
  // The design size of a stylesheet skin without a "<role>.window" visual (the skin's scale 1).
  virtual void DefaultDesignSize(int32_t* width, int32_t* height) const = 0;
  // Where the window goes at creation, beside the owner's rectangle.
  virtual zwin::ScreenRect InitialRect(const zwin::ScreenRect& owner, int32_t width,
                                       int32_t height) const = 0;
  virtual void AfterCreate(const zwin::ScreenRect& /*owner*/) {}
  // Snap distance of the grip resize; negative: none.
  virtual int32_t ResizeSnapDistance() const { return -1; }
  virtual void CollectResizeTargets(std::vector<int32_t>& /*widths*/,
                                    std::vector<int32_t>& /*lefts*/,
                                    std::vector<int32_t>& /*rights*/) const {}
  // The window's own painter; the base paints "<role>.title".
  virtual bool DrawRole(WindowRenderScene& scene, const SkinRoleVisual& visual,
                        const RenderRect& rect, const RenderRectF* clip);
  virtual GpuRoleState StateOf(const SkinRoleVisual& visual);
  // After the scene walk, before the present.
  virtual void AfterScene(WindowRenderScene& /*scene*/) {}
  // A left press the window takes for itself (a band, a nudge button, a list...); true when
  // taken: the window then gets the moves and the release.
  virtual bool OnPress(zwin::Point /*client*/, const zwin::MouseEvent& /*e*/) { return false; }
  virtual void OnPressMove(zwin::Point /*client*/) {}
  virtual void OnPressRelease(zwin::Point /*client*/) {}
  // Presses, moves and wheels the window hands on before the base looks at them (the list
  // panes); true when handled.
  virtual bool ForwardMouse(const zwin::MouseEvent& /*e*/) { return false; }
  // The cursor over a point of the window's own (a separator...); false: the base's choice.
  virtual bool CursorAt(zwin::Point /*client*/, zwin::CursorShape* /*shape*/) { return false; }
  // Whether the point lies on something interactive (no detach tip, no window drag).
  virtual bool OverControl(zwin::Point client);
  // After the window was shown or hidden.
  virtual void OnShown(bool /*shown*/) {}
  // The pacer's tick, before it decides whether to paint.
  virtual void BeforePacerTick() {}
  // The press on a skin control: dispatches its action; true when something was hit.
  virtual bool DispatchControl(const RoleHit& hit);
  virtual bool Immediate() const { return resizing_; }

  RectMapFn MapFn() {
    return [this](const SkinRoleVisual& v) { return MapRoleRect(v); };
  }
  SkinSet* Skin() const;
  bool StylesheetSkin() const;
  const SkinRoleVisual* WindowVisual() const;
  void ComputeDesignSize();
  void UpdateClientSize();
  RenderRect LayOutRoleRect(const SkinRoleVisual& visual);
  void StartWindowDrag();
  bool HitRole(zwin::Point client, RoleHit* out);

  zwin::WindowSystem& system_;
  SatelliteHost& host_;
  SatelliteWindows& group_;
  int index_;
  zwin::WindowHandle hwnd_ = 0;
  WindowRenderScene scene_;
  RoleRectCache roleRects_;
  int32_t designWidth_ = 0;
  int32_t designHeight_ = 0;
  int32_t clientWidth_ = 0;
  int32_t clientHeight_ = 0;
  bool userResized_ = false;
  std::string hoverId_;
  std::string pressedId_;

 private:
  int HitGrip(zwin::Point client) const;
  void ResizeTo(zwin::Point client);
  void EndInteractions();

  bool windowDragging_ = false;
  bool resizing_ = false;
  bool pressActive_ = false;
  int resizeEdge_ = 0;
  zwin::Point resizeStartPoint_;
  zwin::ScreenRect resizeStartRect_;
  PresentFn present_;
  std::function<void()> framePresented_;
  std::function<void(SatelliteWindow&)> beforeDestroy_;
  int64_t framesPresented_ = 0;
  // A pacer frame is left out while nothing asked for one or invalidated the window since the
  // last frame built, and that frame showed what the one before it did (nothing moves by the
  // clock); every kStillFramesMax-th frame is built all the same.
  static constexpr int32_t kStillFramesMax = 9;
  bool StillFrame();
  void NoteBuiltFrame();
  uint64_t builtRequests_ = 0;
  uint64_t builtInvalidations_ = 0;
  bool builtSettled_ = false;  // the last frame built showed what the one before it did
  int32_t stillInARow_ = 0;
  int64_t stillFrames_ = 0;
  SceneFootprint footprint_;  // of the last frame built, and of the one before
  SceneFootprint lastFootprint_;
  std::vector<RenderRectF> changed_;
};
