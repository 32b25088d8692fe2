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
#include "image/RenderRect.h"
#include "platform/window/WindowHandler.h"
#include "platform/window/WindowSystem.h"
#include "render/WindowRenderScene.h"
#include "render/painters/LyricsPainter.h"
#include "render/painters/WindowSceneBuilder.h"
#include "skin/RectMapFn.h"
#include "skin/SkinVisualKind.h"
#include "windows/CoverView.h"
#include "windows/LyricsScroll.h"
#include "windows/MainWindowHost.h"
#include "windows/MainWindowText.h"
#include "windows/MainWindowVisualState.h"
#include "windows/RoleRectCache.h"
#include "windows/SpectrumAnalyzer.h"
#include "windows/TipWindow.h"

class SkinSet;
struct SkinRoleVisual;
namespace zwin {
class MenuPresenter;
}

// The fixed control rectangles, client pixels; an empty rectangle means "not present".
struct MainControlRects {
  RenderRect prev, play, stop, next, seek, volume, close, min, max, menu, title, lcd, toggleEq,
      togglePlaylist, toggleLyrics, vis, cover, lyrics;
};

// Whether a visual of the main window shows what moves with playback alone (the spectrum, the
// time, the lyrics, the position texts); the seek slider is the window's own.
bool MainVisualFollowsPlayback(const SkinRoleVisual& visual);

class MainSkinWindow final : public zwin::WindowHandler {
 public:
  static constexpr char kClassName[] = "zlvPlayerSkinMain";
  static constexpr char kCaption[] = "Zelvo Music Suite";
  static constexpr int32_t kDefaultDesignWidth = 550;
  static constexpr int32_t kDefaultDesignHeight = 186;
  // Hit codes of the sliders (MainHitCode has them all).
  static constexpr int32_t kHitSeek = kHitSeekBar;
  static constexpr int32_t kHitVolume = kHitVolumeBar;
  // Tip delays and the rest radius that keeps a tip armed.
  static constexpr uint32_t kPlayModeTipMs = 2000;
  static constexpr uint32_t kLyricsTipMs = 400;
  static constexpr int32_t kTipRestPx = 6;
  // The seek slider holds its target until the position is this close or the hold ran out.
  static constexpr double kSeekSettleSeconds = 0.35;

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
  // The one-shot wake at the end of a marquee line's rest ('MQWK').
  static constexpr uint64_t kTimerMarqueeWake = 0x4D51574B;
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
  // The window was asked to close: its destroy, and with it the shut-down, follows.
  bool Closing() const { return closeRequested_ || destroying_; }
  // A drag of the window, its edges, a separator or a slider is under way (background work that
  // would compete with it waits).
  bool PointerDragActive() const {
    return resizing_ || separatorDragging_ || splitEdgeDragging_ || seekDragging_ ||
           volumeDragging_ || resizeEdge_ != 0 || moveMoved_;
  }
  // --- skins
  // The size flags a skin switch clears (and a restored layout sets): the window then takes the
  // skin's design size at the next relayout.
  void SetSizeFlags(bool userResized, bool maximised) {
    userResized_ = userResized;
    maximised_ = maximised;
  }
  // --- playback
  // The texts the text visuals were given for the last frame built (titles, stream line).
  const MainWindowTextFacts& FrameFacts() const { return facts_; }
  // --- lyrics: the line the lyrics view highlights; forgotten when the lyrics are asked for
  // again or their timing moves, so the next step jumps to the line now sung.
  const LyricsScrollState& LyricsLine() const { return lyricsScroll_; }
  void ForgetLyricsLine() {
    if (!lyricsScroll_.hasScrollLine && lyricsScroll_.targetLine < 0) return;
    ForgetLyricsScrollLine(lyricsScroll_);
    Invalidate();
  }

  // --- zwin::WindowHandler
  void OnCreate(zwin::WindowHandle w) override;
  void OnPaint(zwin::WindowHandle w, zwin::PaintCause cause) override;
  int64_t OnMessage(zwin::WindowHandle w, uint32_t message, uint64_t wParam,
                    int64_t lParam) override;
  void OnTimer(zwin::WindowHandle w, uint64_t id) override;
  void OnMouse(zwin::WindowHandle w, const zwin::MouseEvent& e) override;
  void OnKey(zwin::WindowHandle w, const zwin::KeyEvent& e) override;
  void OnTextInput(zwin::WindowHandle w, const zwin::TextInputEvent& e) override;
  void OnDrop(zwin::WindowHandle w, const zwin::DropEvent& e) override;
  void OnCaptureLost(zwin::WindowHandle w) override;
  void OnActivate(zwin::WindowHandle w) override;
  void OnMapped(zwin::WindowHandle w) override;
  void OnCommand(zwin::WindowHandle w, uint32_t command) override;
  void OnRectChanged(zwin::WindowHandle w, const zwin::ScreenRect& r) override;
  void OnMonitorChanged(zwin::WindowHandle w) override;
  void OnDisplayChanged(zwin::WindowHandle w) override;
  bool OnCloseRequest(zwin::WindowHandle w) override;
  void OnDestroy(zwin::WindowHandle w) override;

  // --- input: visual state (hit codes, role states, sliders, seek hold)
  int32_t HitTest(int32_t x, int32_t y);
  std::string TopVisualOfKindAt(SkinVisualKind kind, bool needsAction, int32_t x, int32_t y);
  RenderRect RoleRectOr(std::string_view id, const RenderRect& fallback);
  GpuRoleState RoleStateOf(const SkinRoleVisual& visual);
  int32_t SliderThumbWidthOf(std::string_view id);
  void DragSeekTo(int32_t x, int32_t y, bool commit);
  void SettlePendingSeek();
  float SeekDisplayFraction() const;
  void DragVolumeTo(int32_t x, int32_t y);
  void RefreshVolume();
  float VolumeValue() const { return volumeValue_; }
  bool SeekPending() const { return seekPending_; }
  int32_t HitLyricsNudge(int32_t x, int32_t y);
  int32_t HoverCode() const { return hoverCode_; }
  int32_t PressedCode() const { return pressedCode_; }

  // --- input: mouse (client pixels)
  void OnLButtonDown(int32_t x, int32_t y);
  void OnLButtonUp(int32_t x, int32_t y);
  void OnMouseMove(int32_t x, int32_t y);
  void OnRButtonUp(int32_t x, int32_t y);
  void OnMouseLeave();
  void OnDropFiles(const zwin::DropEvent& drop);
  void BeginWindowDrag(int32_t x, int32_t y);
  // Shows the main menu at a screen point through the menu presenter (none: nothing).
  void ShowMainMenu(zwin::Point screen, bool withLyricsItems);
  // The audio output menu alone, at a screen point; its choice runs as a main menu command.
  void ShowAudioMenu(zwin::Point screen);
  void SetMenuPresenter(zwin::MenuPresenter* presenter) { menuPresenter_ = presenter; }
  // The track list's part of a drop: true when the point lies in the list and it took the drop.
  void SetListDropHandler(std::function<bool(const zwin::DropEvent&)> handler) {
    listDrop_ = std::move(handler);
  }

  // --- input: tips
  void UpdatePlayModeTip(bool over);
  void ShowPlayModeTip();
  void HidePlayModeTip();
  void UpdateLyricsOffsetTip(int32_t button);
  void ShowLyricsOffsetTip();
  void HideLyricsOffsetTip();
  const TipWindow& Tip() const { return tip_; }

  // --- panes
  // The embedded list panes' input, offered each mouse, key and timer event first; each returns
  // true when it took the event (the window then does nothing more with it).
  struct PaneInput {
    std::function<bool(const zwin::MouseEvent&)> mouse;
    std::function<bool(const zwin::KeyEvent&)> key;
    std::function<bool(const zwin::TextInputEvent&)> text;  // typed text (type-ahead)
    std::function<bool(uint64_t)> timer;
  };
  void SetPaneInput(PaneInput input) { paneInput_ = std::move(input); }
  // --- end panes

  // The last frame built (tests compare it with what the screen shows).
  WindowRenderScene& Scene() { return scene_; }
  // Counters the tests read.
  int32_t ListPanePaintsThisFrame() const { return listPanePaints_; }
  // Frames made from the kept scene of a whole frame so far.
  int64_t KeptFrames() const { return keptFrames_; }
  // The rectangle the frames keep for a visual, or null when none is kept (tests compare it with
  // a fresh MapRoleRect, which lays out anew outside a frame).
  const RenderRect* KeptRoleRect(const SkinRoleVisual& visual) const {
    return roleRects_.Kept(visual);
  }
  // Rectangles laid out (not taken from the kept ones) since the window was made.
  int64_t RoleRectsLaidOut() const { return roleRectsLaidOut_; }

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
  // --- input: content and input helpers
  bool DrawContentRole(WindowRenderScene& scene, const SkinRoleVisual& visual,
                       const RenderRect& rect, const RenderRectF* clip);
  void FillFrameFacts();
  LyricsTimeline CurrentLyrics();
  zwin::Point ClientToScreen(int32_t x, int32_t y) const;
  const SkinRoleVisual* FindMainVisual(std::string_view id) const;
  bool LyricsViewActive() const;
  void RunControl(int32_t code, int32_t x, int32_t y, const std::array<std::string, 4>& ids);
  void DispatchSkinAction(const std::string& roleId, const std::string& action);
  int32_t EdgeAt(int32_t x, int32_t y);

  zwin::WindowSystem& system_;
  MainWindowHost& host_;

  int32_t lastPlayState_ = -1;
  zwin::WindowHandle hwnd_ = 0;
  int32_t dpi_ = 96;
  WindowRenderScene scene_;
  // What the rectangles are laid out from; without the visuals' fields (left 0): what the layout
  // itself may store or a painter change.
  RoleRectInputs CurrentRectInputs(bool withVisuals);
  // The rectangles of the last frame, serving this one while nothing the layout reads changed.
  RoleRectCache roleRects_;
  // While only playback moves (the spectrum, the time, the seek slider) a frame keeps the scene of
  // the last whole frame and paints again only the visuals that follow playback. A whole frame is
  // built after any invalidation other than the tick's, an expose, a change of size, layout, texts,
  // volume, play mode or play state, anything that moves with the clock (hover, drags, marquees,
  // fades, spinning visuals, shaders, a script) and at least once a second.
  struct KeptFrame {
    struct Part {
      const SkinRoleVisual* visual = nullptr;
      RenderRect rect;
      RenderRectF clip;
      bool hasClip = false;
      bool live = false;     // follows playback: painted again in every kept frame
      bool checked = false;  // a control's state as the whole frame drew it
      bool keyed = false;    // a live text: painted again only when its text changed
      std::u16string shown;
      uint32_t first = 0;  // its first item in the scene
    };
    bool valid = false;
    bool recording = false;
    std::vector<Part> parts;
    uint32_t end = 0;  // where the items after the last visual begin
    uint64_t invalidations = 0;
    int64_t builtMs = 0;
    int32_t width = 0;
    int32_t height = 0;
    RoleRectInputs inputs;
    MainWindowTextFacts facts;
    float volume = 0;
    int32_t playMode = 0;
    MainWindowPlayback playback;
    std::vector<SceneItem> spare;  // the item list of the frame before, kept for its storage
  };
  KeptFrame kept_;
  int64_t keptFrames_ = 0;
  // A frame from the kept scene; false when it cannot serve (a whole frame is built then).
  bool PaintKeptFrame(int32_t width, int32_t height, const RoleRectInputs& inputs,
                      const GpuRoleStateFn& stateOf, const RoleDrawFn& drawRole);
  bool KeptFrameServes(int32_t width, int32_t height, const RoleRectInputs& inputs);
  // Hands the frame's scene to the presenter and reports a presented frame.
  void PresentScene();
  void RecordKeptPart(const SkinRoleVisual& v, const RenderRect& rect, const RenderRectF* clip);
  bool ControlChecked(const SkinRoleVisual& v);
  // The text a live text visual shows this frame (true); false for other visuals.
  bool LiveTextShown(const SkinRoleVisual& v, std::u16string* text) const;
  std::u16string liveText_;
  std::unordered_set<std::string, Fnv1aKeyHash, std::equal_to<>> fitBoundsStack_;
  int32_t designWidth_ = 0;
  int32_t designHeight_ = 0;
  int32_t clientWidth_ = 0;
  int32_t clientHeight_ = 0;
  bool userResized_ = false;
  bool resizing_ = false;
  bool separatorDragging_ = false;
  bool splitEdgeDragging_ = false;
  MainControlRects rects_;
  // --- input state. The four ids are those of the kinds 12, 2, 3 and 1 (play mode, step,
  // toggle, button).
  int32_t hoverCode_ = 0;
  int32_t pressedCode_ = 0;
  std::array<std::string, 4> hoveredIds_;
  std::array<std::string, 4> pressedIds_;
  int32_t hoveredNudge_ = -1;
  int32_t pressedNudge_ = -1;
  bool seekDragging_ = false;
  bool thumbGrabbed_ = false;
  bool volumeDragging_ = false;
  bool knobAngleValid_ = false;
  float knobLastAngle_ = 0;
  int32_t grabOffset_ = 0;
  zwin::Point pressPoint_;
  bool movedPastThreshold_ = false;
  float volumeValue_ = 1.0f;
  bool seekPending_ = false;
  float seekPreview_ = 0;
  double seekTargetSeconds_ = 0;
  int64_t seekTickMs_ = 0;
  int32_t resizeEdge_ = 0;
  zwin::Point resizePressScreen_;
  zwin::ScreenRect resizePressRect_;
  bool moveMoved_ = false;
  zwin::Point moveStartScreen_;
  int32_t moveStartLeft_ = 0;
  int32_t moveStartTop_ = 0;
  bool lyricsDragging_ = false;
  zwin::MenuPresenter* menuPresenter_ = nullptr;
  std::function<bool(const zwin::DropEvent&)> listDrop_;
  TipWindow tip_{system_};
  bool playModeTipArmed_ = false;
  bool playModeTipShown_ = false;
  zwin::Point playModeTipPoint_;
  bool lyricsTipArmed_ = false;
  bool lyricsTipShown_ = false;
  int32_t lyricsTipIndex_ = -1;
  zwin::Point lyricsTipPoint_;
  // --- content state
  SpectrumAnalyzer spectrum_;
  CoverFade coverFade_;
  bool coverFading_ = false;
  MainWindowTextState textState_;
  MainWindowTextFacts facts_;
  MainWindowPlayback framePlayback_;  // the playback facts of the frame being built
  LyricsScrollState lyricsScroll_;
  LyricsViewState lyricsView_;
  bool maximised_ = false;
  zwin::ScreenRect restoreRect_;
  bool minimised_ = false;
  bool destroying_ = false;
  bool closeRequested_ = false;
  bool mapped_ = false;  // the host heard that the window is on the screen
  int32_t handlerDepth_ = 0;
  bool moving_ = false;  // the window follows the pointer

  // Arms the marquee wake for a clock time in ms (0: none), replacing one armed for another time.
  void ArmMarqueeWake(uint64_t atMs);
  void OnMarqueeWake();

  // The tick's own state.
  bool continuous_ = true;
  uint64_t marqueeWakeMs_ = 0;  // when the armed marquee wake fires; 0 none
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
  int64_t roleRectsLaidOut_ = 0;
  PaneInput paneInput_;         // --- panes
  zwin::MouseEvent paneEvent_;  // --- panes: the mouse event being handled
};
