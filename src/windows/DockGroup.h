#pragma once
// The main window and its three satellites (playlist, equalizer, lyrics) as one group. A
// satellite whose visible frame lies within 72 pixels of the main frame, directly or through a
// chain of satellites, is docked and moves with the main window. The group computes the default
// arrangement, places the playlist at its dock side, keeps the group together when the main
// window moves or changes size, breaks up overlaps, drags satellites (snapping, pushing out,
// Ctrl detaching), shows the detach tip, and gives the resize step its attachments and targets.
//
// Every call takes window handles of the layer; a null or dead handle (or one whose rectangle
// cannot be read) takes no part. The moves of a group go out in one batched SetRects so the
// group never shows torn. Satellite indexes: 0 playlist, 1 equalizer, 2 lyrics. UI thread.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/WindowSystem.h"
#include "windows/DockDetachTipWindow.h"
#include "windows/DockEdgeAttachment.h"
#include "windows/DockGeometry.h"
#include "windows/DockSatelliteState.h"

class DockGroup {
 public:
  static constexpr int kSatellites = 3;
  static constexpr int kPlaylist = 0;
  static constexpr int kEqualizer = 1;
  static constexpr int kLyrics = 2;
  // Frame inset slots: the main window, then the satellites.
  static constexpr int kMainInsets = 0;
  // Dock sides of the playlist; any value above kDockRight behaves as below.
  static constexpr uint8_t kDockAbove = 0;
  static constexpr uint8_t kDockBelow = 1;
  static constexpr uint8_t kDockLeft = 2;
  static constexpr uint8_t kDockRight = 3;
  // Default playlist extent at the dock side when its size is unknown.
  static constexpr int32_t kDefaultPlaylistHeight = 220;
  static constexpr int32_t kDefaultPlaylistWidth = 280;
  // The detach tip: its delay, how far the pointer may wander, where it shows.
  static constexpr uint32_t kDetachTipDelayMs = 2000;
  static constexpr int32_t kDetachTipStillPx = 6;
  static constexpr zwin::Point kDetachTipOffset{14, 18};
  static constexpr int32_t kDetachTipAboveGapPx = 8;
  static constexpr int32_t kDetachTipPadX = 14;
  static constexpr int32_t kDetachTipPadY = 10;
  static constexpr int32_t kDetachTipFallbackWidth = 220;
  static constexpr int32_t kDetachTipFallbackHeight = 18;
  static constexpr const char* kDetachTipClass = "zlvDockDetachTip";
  static constexpr const char* kDetachTipTextKey = "msg.dock_detach_tip";
  // Edges within this distance of a neighbour count as attached.
  static constexpr int32_t kAttachPx = 8;
  // At most this many distinct resize targets per list.
  static constexpr size_t kMaxResizeTargets = 4;

  // Measures one line of text; false when it cannot.
  using TextMeasure = std::function<bool(const std::u16string& text, int32_t* w, int32_t* h)>;

  explicit DockGroup(zwin::WindowSystem& system);
  ~DockGroup();
  DockGroup(const DockGroup&) = delete;
  DockGroup& operator=(const DockGroup&) = delete;

  // --- settings and metrics
  void SetSnappingEnabled(bool enabled) { snapping_ = enabled; }
  bool SnappingEnabled() const { return snapping_; }
  void SetDockSide(uint8_t side) { dockSide_ = side; }
  uint8_t DockSide() const { return dockSide_; }
  // slot: kMainInsets, or 1 + satellite index.
  void SetFrameInsets(int slot, const DockInsets& insets);
  DockInsets FrameInsets(int slot) const;
  const DockSatelliteState& Satellite(int satellite) const;
  DockSatelliteState& Satellite(int satellite);
  // How the tip measures its text (the screen's font); unset or failing gives 220 × 18.
  void SetTextMeasure(TextMeasure measure) { measure_ = std::move(measure); }
  // How the tip draws its text (the screen's font); unset paints the box alone.
  void SetTipTextPainter(DockDetachTipWindow::TextPainter painter) {
    tipPainter_ = std::move(painter);
  }

  // The pointer in screen pixels as the input being handled saw it; the drags and the tip read
  // it instead of asking the window system (whose pointer may have moved on since the event).
  // Unset, they ask the window system.
  void SetPointer(zwin::Point screen) {
    pointer_ = screen;
    hasPointer_ = true;
  }
  void ClearPointer() { hasPointer_ = false; }

  // --- the group
  // Refreshes the offsets and docked flags (a dragged satellite keeps its docked flag).
  void Capture(zwin::WindowHandle main, zwin::WindowHandle playlist,
               zwin::WindowHandle equalizer, zwin::WindowHandle lyrics);
  // Stores one satellite's offset and docked flag (near the main frame); the smallest edge gap
  // measured, or -1 when either window takes no part.
  int32_t RecordOffset(int satellite, zwin::WindowHandle satelliteWindow, zwin::WindowHandle main);
  // Which windows (main, playlist, equalizer, lyrics) a chain of near frames links to the main
  // window; hidden windows count.
  std::array<bool, 4> ConnectedToMain(zwin::WindowHandle main, zwin::WindowHandle playlist,
                                      zwin::WindowHandle equalizer,
                                      zwin::WindowHandle lyrics) const;
  // Where a playlist window of the given outer size goes at the dock side; false only for a
  // dead main window.
  bool ComputePlaylistDockRect(zwin::WindowHandle main, int32_t width, int32_t height,
                               zwin::ScreenRect* out) const;
  void PlacePlaylistWindow(zwin::WindowHandle main, zwin::WindowHandle playlist);
  // The default arrangement: playlist at its side, equalizer right, lyrics left.
  void ResetLayout(zwin::WindowHandle main, zwin::WindowHandle playlist,
                   zwin::WindowHandle equalizer, zwin::WindowHandle lyrics);
  // Puts the four windows at stored rectangles (main, playlist, equalizer, lyrics; dead handles
  // skipped) in one batch. When any stored rectangle of a live window is unusable (no size,
  // negative, absurdly large or on no monitor) the windows keep their sizes and take the default
  // arrangement instead, with one log line; true then.
  bool RestoreLayout(zwin::WindowHandle main, zwin::WindowHandle playlist,
                     zwin::WindowHandle equalizer, zwin::WindowHandle lyrics,
                     const std::array<zwin::ScreenRect, 4>& stored);
  // After the main window changed size: near satellites follow its sides, and satellites that
  // hang on a moved one move with it.
  void ReattachAfterResize(zwin::WindowHandle main, zwin::WindowHandle playlist,
                           zwin::WindowHandle equalizer, zwin::WindowHandle lyrics);
  // True when an overlap of visible frames forced the default arrangement.
  bool ResolveOverlaps(zwin::WindowHandle main, zwin::WindowHandle playlist,
                       zwin::WindowHandle equalizer, zwin::WindowHandle lyrics);
  // The main window is dragged to outer position (x, y): magnet, push-out, work area, and the
  // connected satellites follow in the same batch.
  void MoveMainWindow(zwin::WindowHandle main, zwin::WindowHandle playlist,
                      zwin::WindowHandle equalizer, zwin::WindowHandle lyrics, int32_t x,
                      int32_t y);

  // --- satellite drags
  void BeginSatelliteDrag(int satellite, zwin::WindowHandle satelliteWindow,
                          zwin::WindowHandle main);
  void OnSatelliteMoving(int satellite, zwin::WindowHandle satelliteWindow,
                         zwin::WindowHandle main, zwin::WindowHandle playlist,
                         zwin::WindowHandle equalizer, zwin::WindowHandle lyrics);
  // The button release: clears the drag and lets Capture decide the docked flag.
  void EndSatelliteDrag(int satellite, zwin::WindowHandle main, zwin::WindowHandle playlist,
                        zwin::WindowHandle equalizer, zwin::WindowHandle lyrics);
  bool AnyDragActive() const;

  // --- the detach tip
  // On mouse moves without a drag over a satellite; overBackground: the pointer is over a part
  // of the window that drags it.
  void UpdateDetachTip(zwin::WindowHandle satelliteWindow, int satellite, zwin::WindowHandle main,
                       bool overBackground);
  bool IsDockedOrNear(int satellite, zwin::WindowHandle satelliteWindow,
                      zwin::WindowHandle main) const;
  // A satellite window's TIMER_DOCK_DETACH_TIP.
  void OnDetachTipTimer(zwin::WindowHandle window);
  // A satellite window heard that the pointer left it.
  void OnSatelliteMouseLeave(zwin::WindowHandle window);
  void ShowDetachTip();
  void HideDetachTip();
  zwin::WindowHandle DetachTipWindow() const { return tipWindow_; }
  zwin::WindowHandle DetachTipHost() const { return tipHost_; }
  bool DetachTipArmed() const { return tipArmed_; }
  bool DetachTipShown() const { return tipShown_; }

  // --- resizing
  DockEdgeAttachment EdgeAttachment(int satellite, zwin::WindowHandle satelliteWindow,
                                    zwin::WindowHandle main, zwin::WindowHandle playlist,
                                    zwin::WindowHandle equalizer,
                                    zwin::WindowHandle lyrics) const;
  // The playlist width whose frame is exactly as wide as the window's frame.
  void CollectTargetWidth(zwin::WindowHandle window, const DockInsets& insets,
                          std::vector<int32_t>& widths) const;
  // The playlist's left and right edges that line its frame up with the window's.
  void CollectTargetEdges(zwin::WindowHandle window, const DockInsets& insets,
                          std::vector<int32_t>& lefts, std::vector<int32_t>& rights) const;
  // The playlist's lists (main window, and the equalizer when docked), empty unless the playlist
  // is docked and snapping is on; equalizer may be the equalizer dialog's window.
  void CollectPlaylistTargets(zwin::WindowHandle main, zwin::WindowHandle equalizer,
                              const DockInsets& equalizerInsets, std::vector<int32_t>& widths,
                              std::vector<int32_t>& lefts, std::vector<int32_t>& rights) const;

 private:
  // The connected set and the capture over rectangles already read (has: live and readable).
  std::array<bool, 4> ConnectedFrom(const std::array<zwin::ScreenRect, 4>& rects,
                                    const std::array<bool, 4>& has) const;
  void CaptureFrom(const std::array<zwin::ScreenRect, 4>& rects, const std::array<bool, 4>& has);
  zwin::Point PointerPos() const { return hasPointer_ ? pointer_ : system_.CursorPos(); }
  bool Live(zwin::WindowHandle window) const;
  bool Visible(zwin::WindowHandle window) const;
  bool RectOf(zwin::WindowHandle window, zwin::ScreenRect* out) const;
  // The frame of a live window with a readable non-empty rectangle, with the slot's insets.
  bool FrameOf(zwin::WindowHandle window, int slot, zwin::ScreenRect* out) const;
  // The equalizer (right) or lyrics (left) rectangle beside the main frame.
  zwin::ScreenRect SideRect(int satellite, const zwin::ScreenRect& mainFrame,
                            const zwin::ScreenRect& current) const;
  void MoveFreeSatellite(int satellite, zwin::WindowHandle satelliteWindow, zwin::WindowHandle main,
                         const std::array<zwin::WindowHandle, 3>& satellites,
                         const zwin::ScreenRect& rect, int32_t x, int32_t y);

  zwin::WindowSystem& system_;
  bool snapping_ = true;
  uint8_t dockSide_ = kDockBelow;
  std::array<DockInsets, 4> insets_{};
  std::array<DockSatelliteState, kSatellites> satellites_{};
  zwin::WindowHandle tipWindow_ = 0;
  zwin::WindowHandle tipHost_ = 0;
  int32_t tipSatellite_ = -1;
  bool tipArmed_ = false;
  bool tipShown_ = false;
  zwin::Point tipAnchor_;
  zwin::Point pointer_;
  bool hasPointer_ = false;
  TextMeasure measure_;
  DockDetachTipWindow::TextPainter tipPainter_;
  std::shared_ptr<DockDetachTipWindow> tipHandler_;
};
