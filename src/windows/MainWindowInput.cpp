// The main window's controls under the mouse: hit codes and the per-visual states the painters
// receive, the seek and volume sliders with the seek hold, and the press, move and release
// handling that resizes, moves, drags sliders and runs a control when released over it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "foundation/AppCommands.h"
#include "foundation/RuntimeLog.h"
#include "platform/window/Menu.h"
#include "render/painters/PainterScale.h"
#include "skin/MainSplitDrag.h"
#include "skin/SeparatorDrag.h"
#include "skin/SkinSet.h"
#include "skin/UiScale.h"
#include "windows/MainSkinWindow.h"
#include "windows/MainWindowHost.h"
#include "windows/MenuMainWindow.h"
#include "windows/ResizeGrip.h"

namespace {

// Ids the skin package uses for these visuals; the hit test looks them up by name and falls back
// to the fixed rectangles in rects_.
constexpr char kSeekId[] = "main.seek";
constexpr char kVolumeId[] = "main.volume";
constexpr char kTitleId[] = "main.title";
constexpr char kVisId[] = "main.vis";
constexpr char kCoverId[] = "main.cover";
constexpr char kLyricsId[] = "main.lyrics";
constexpr char kTrackId[] = "main.track";
// One press of a timing button moves the lyrics by this much: button 0 adds it, the other one
// subtracts it.
constexpr double kNudgeStepSeconds = 0.5;
// The turn that covers the whole volume range: 27 degrees change the volume by 0.1.
constexpr float kKnobSweepDegrees = 270.0f;
constexpr int32_t kMinNudgeRectWidth = 40;

// The slots of the four kinds whose hovered and pressed ids the window keeps.
constexpr SkinVisualKind kSlotKinds[4] = {SkinVisualKind::PlayMode, SkinVisualKind::SeekStep,
                                          SkinVisualKind::Toggle, SkinVisualKind::Button};
// Runs parallel to kSlotKinds, kSlotDefaultActions, hoveredIds_ and pressedIds_. Index 0 is play
// mode, 1 seek step, 2 toggle, 3 button; the tests "i >= 2" and the slot numbers in RoleStateOf
// depend on that order.
constexpr int32_t kSlotCodes[4] = {kHitPlayModeVisual, kHitStepVisual, kHitToggleVisual,
                                   kHitButtonVisual};
// The action a slot's visual runs when it names none (empty: it must name one).
constexpr const char* kSlotDefaultActions[4] = {"mode.cycle", "transport.seek_step", "", ""};

// The play button of stylesheet skins is a play-state visual with an action: it is hit, pressed
// and released as a button (without it the skin's play button could never be clicked).
bool OfSlotKind(const SkinRoleVisual& v, SkinVisualKind kind) {
  return v.kind == kind || (kind == SkinVisualKind::Button && v.kind == SkinVisualKind::PlayState);
}

// Right and bottom edges are outside, so two controls that touch do not both claim a pixel: left
// 10 and right 20 hold x from 10 to 19.
bool Holds(const RenderRect& r, int32_t x, int32_t y) {
  return !r.IsEmpty() && x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Returns -1 for codes without a slot, such as the sliders, the cover or the fixed buttons.
int32_t SlotOfCode(int32_t code) {
  for (int32_t i = 0; i < 4; ++i) {
    if (kSlotCodes[i] == code) return i;
  }
  return -1;
}

// Names of actions already reported as unbound (one log line per name).
std::unordered_set<std::string>& UnboundNames() {
  // Lives as long as the process, so a name already logged stays quiet even after another skin is
  // loaded.
  static std::unordered_set<std::string> names;
  return names;
}

}  // namespace

// ---- visual state

const SkinRoleVisual* MainSkinWindow::FindMainVisual(std::string_view id) const {
  // Null has three causes: no skin, a package that is not loaded, or a package without that id.
  // Callers treat them alike.
  const SkinSet* skin = host_.Skin();
  if (!skin || !skin->package.loaded) return nullptr;
  return skin->package.FindVisual(id);
}

bool MainSkinWindow::LyricsViewActive() const {
  const SkinSet* skin = host_.Skin();
  return skin && skin->package.loaded && skin->package.lyricsLayout == 1 &&
         skin->package.FindVisual(kLyricsId) != nullptr;
}

// Three outcomes: the fallback when the skin does not place the role, an empty rectangle when the
// skin hides it, otherwise the mapped rectangle. The hidden case must not return the fallback, or
// an invisible control would still take clicks.
RenderRect MainSkinWindow::RoleRectOr(std::string_view id, const RenderRect& fallback) {
  SkinSet* skin = host_.Skin();
  if (!skin || !skin->package.loaded || id.empty()) return fallback;
  const SkinRoleVisual* v = skin->package.FindVisual(id);
  if (!v) return fallback;
  if (!skin->runtime.IsVisible(id)) return {};
  const RenderRect r = MapRoleRect(*v);
  // A role that maps to nothing counts as not placed.
  return r.IsEmpty() ? fallback : r;
}

// Finds the visual that takes the mouse at a point. It returns the id rather than a pointer, so a
// press can be remembered and compared again at release; an empty string means none.
std::string MainSkinWindow::TopVisualOfKindAt(SkinVisualKind kind, bool needsAction, int32_t x,
                                              int32_t y) {
  SkinSet* skin = host_.Skin();
  if (!skin || !skin->package.loaded) return {};
  const std::vector<SkinRoleVisual*>& visuals = skin->package.VisualsOfRole("main");
  // Walked from the back, so the visual listed last wins where two overlap.
  for (auto it = visuals.rbegin(); it != visuals.rend(); ++it) {
    const SkinRoleVisual& v = **it;
    if (!OfSlotKind(v, kind) || (needsAction && v.action.empty())) continue;
    if (!skin->runtime.IsVisible(v.id)) continue;
    if (Holds(MapRoleRect(v), x, y)) return v.id;
  }
  return {};
}

// Returns 0 without a loaded skin or without the visual, which makes the press code treat the
// slider as having no thumb. A visual that gives no width gets the default thumb width.
int32_t MainSkinWindow::SliderThumbWidthOf(std::string_view id) {
  SkinSet* skin = host_.Skin();
  if (!skin || !skin->package.loaded) return 0;
  if (!skin->package.FindVisual(id)) return 0;
  const int32_t design = skin->runtime.SliderThumbWidth(id);
  return design > 0 ? ScalePainterLength(design) : kDefaultThumbWidth;
}

// The order of the tests is the priority: the first match wins, so controls come before the large
// areas they may lie on. Package skins ask for the visuals' mapped rectangles, image skins for the
// fixed ones.
int32_t MainSkinWindow::HitTest(int32_t x, int32_t y) {
  SkinSet* skin = host_.Skin();
  if (skin && skin->package.loaded) {
    // A hidden slider yields an empty rectangle and is not hit. The area tested comes from the
    // runtime's ThumbRect, not straight from the role's rectangle.
    const auto sliderHit = [&](const char* id, const RenderRect& fixed) {
      const RenderRect r = RoleRectOr(id, fixed);
      return !r.IsEmpty() && Holds(skin->runtime.ThumbRect(id, r), x, y);
    };
    // Buttons and toggles have no default action, so one that names none is passed over and the
    // press reaches whatever is tested next.
    if (!TopVisualOfKindAt(SkinVisualKind::Button, true, x, y).empty()) return kHitButtonVisual;
    if (!TopVisualOfKindAt(SkinVisualKind::Toggle, true, x, y).empty()) return kHitToggleVisual;
    if (const SkinRoleVisual* v = FindMainVisual("main.shuffle"); v && Holds(MapRoleRect(*v), x, y))
      return kHitShuffle;
    if (const SkinRoleVisual* v = FindMainVisual("main.repeat"); v && Holds(MapRoleRect(*v), x, y))
      return kHitRepeat;
    // No action is required here, because play mode and seek step visuals have default actions.
    if (!TopVisualOfKindAt(SkinVisualKind::PlayMode, false, x, y).empty())
      return kHitPlayModeVisual;
    if (!TopVisualOfKindAt(SkinVisualKind::SeekStep, false, x, y).empty()) return kHitStepVisual;
    if (sliderHit(kSeekId, rects_.seek)) return kHitSeekBar;
    if (sliderHit(kVolumeId, rects_.volume)) return kHitVolumeBar;
    if (Holds(RoleRectOr(kVisId, rects_.vis), x, y)) return kHitVisualizer;
    if (Holds(RoleRectOr(kCoverId, rects_.cover), x, y)) return kHitCover;
    if (LyricsViewActive()) {
      const SkinRoleVisual* lyrics = FindMainVisual(kLyricsId);
      // Lyrics whose visual does not allow dragging are not hit; the press can then fall through
      // to kHitNone and move the window.
      if ((!lyrics || lyrics->lyricsDrag) && Holds(RoleRectOr(kLyricsId, rects_.lyrics), x, y))
        return kHitLyrics;
    }
    if (Holds(RoleRectOr(kTitleId, rects_.title), x, y)) return kHitTitle;
    return kHitNone;
  }
  // Image skins: the fixed rectangles.
  struct Fixed {
    const RenderRect* rect;
    int32_t code;
  };
  const Fixed fixed[] = {{&rects_.close, kHitClose},  {&rects_.min, kHitMinimize},
                         {&rects_.max, kHitMaximize}, {&rects_.menu, kHitMenu},
                         {&rects_.prev, kHitPrev},    {&rects_.play, kHitPlayPause},
                         {&rects_.stop, kHitStop},    {&rects_.next, kHitNext}};
  for (const Fixed& f : fixed) {
    if (Holds(*f.rect, x, y)) return f.code;
  }
  // No package is loaded on this path, so a default runtime supplies the same slider geometry
  // call.
  SkinRuntime bare;
  if (Holds(bare.ThumbRect(kSeekId, rects_.seek), x, y)) return kHitSeekBar;
  if (Holds(bare.ThumbRect(kVolumeId, rects_.volume), x, y)) return kHitVolumeBar;
  if (Holds(rects_.vis, x, y)) return kHitVisualizer;
  if (Holds(rects_.cover, x, y)) return kHitCover;
  if (Holds(rects_.title, x, y)) return kHitTitle;
  return kHitNone;
}

// Works out how a visual is to be painted: hover and press from the mouse state, the rest from the
// host. Visuals in a slot share one hit code per slot, so their id must match as well; the others
// are told apart by their code alone.
GpuRoleState MainSkinWindow::RoleStateOf(const SkinRoleVisual& v) {
  GpuRoleState s;
  int32_t slot = -1;
  if (v.kind == SkinVisualKind::Toggle && !v.action.empty()) slot = 2;
  if (v.kind == SkinVisualKind::PlayMode) slot = 0;
  if ((v.kind == SkinVisualKind::Button || v.kind == SkinVisualKind::PlayState) &&
      !v.action.empty())
    slot = 3;
  if (v.kind == SkinVisualKind::SeekStep) slot = 1;
  if (slot >= 0) {
    s.hover = hoverCode_ == kSlotCodes[slot] && hoveredIds_[static_cast<size_t>(slot)] == v.id;
    s.pressed = pressedCode_ == kSlotCodes[slot] && pressedIds_[static_cast<size_t>(slot)] == v.id;
  } else {
    const int32_t c = HitCodeOfVisualId(v.id);
    // kHitNone is excluded because hoverCode_ holds it while the pointer is over nothing, and each
    // visual without a hit code would then look hovered.
    s.hover = c != kHitNone && c == hoverCode_;
    s.pressed = c != kHitNone && c == pressedCode_;
  }
  const int32_t mode = host_.PlayMode();
  if (v.id == "main.shuffle") s.checked = mode == 2;
  // Repeat shows as on for repeat all (3) as well as repeat one (1).
  if (v.id == "main.repeat") s.checked = mode == 3 || mode == 1;
  // Runs after the two lines above and replaces their result when such a visual names an action.
  if ((v.kind == SkinVisualKind::Toggle || v.kind == SkinVisualKind::Button) && !v.action.empty())
    s.checked = host_.IsActionChecked(v.action);
  if (v.kind == SkinVisualKind::PlayState) {
    const int32_t state = host_.Playback().state;
    s.playState = static_cast<uint8_t>(state == 1 || state == 2 ? state : 0);
  }
  if (v.kind == SkinVisualKind::PlayMode) {
    // The painter numbers the modes differently from the queue: repeat all goes from 3 to 1,
    // shuffle stays 2, repeat one goes from 1 to 3, and anything else becomes 0.
    s.playMode = static_cast<uint8_t>(mode == 3 ? 1 : mode == 2 ? 2 : mode == 1 ? 3 : 0);
  }
  return s;
}

float MainSkinWindow::SeekDisplayFraction() const {
  // While a drag or an unsettled seek is under way the slider shows the wanted place; the player's
  // position may still be the old one and would make the thumb jump back.
  if (seekDragging_ || seekPending_) return seekPreview_;
  const MainWindowPlayback pb = host_.Playback();
  if (!pb.open || pb.duration <= 0) return 0.0f;
  return static_cast<float>(std::clamp(pb.position / pb.duration, 0.0, 1.0));
}

// Moves the preview to the pointer and, with commit, seeks there. It relies on grabOffset_ from
// the press. Without an open track or a known duration nothing happens, not even the preview.
void MainSkinWindow::DragSeekTo(int32_t x, int32_t y, bool commit) {
  const MainWindowPlayback pb = host_.Playback();
  if (!pb.open || !(pb.duration > 0)) return;
  seekPreview_ = SliderValueAt(RoleRectOr(kSeekId, rects_.seek), x, y, grabOffset_,
                               SliderThumbWidthOf(kSeekId), FindMainVisual(kSeekId));
  if (commit) {
    // From here until SettlePendingSeek lets go, the slider stays on the preview. A preview of
    // 0.25 in a track of 240 seconds gives a target of 60.
    seekPending_ = true;
    seekTargetSeconds_ = seekPreview_ * pb.duration;
    seekTickMs_ = system_.Clock().NowMs();
    host_.Seek(seekTargetSeconds_);
  }
  Invalidate();
}

// Ends the hold that a committed seek puts on the slider. It is kept while the player still holds
// the seek itself, or while the position is far from the target and the hold time has not run out.
void MainSkinWindow::SettlePendingSeek() {
  if (!seekPending_ || seekDragging_) return;
  const MainWindowPlayback pb = host_.Playback();
  if (pb.open && pb.duration > 0) {
    if (host_.PlayerHoldsSeek()) return;
    const bool far = std::fabs(pb.position - seekTargetSeconds_) > kSeekSettleSeconds;
    const bool young = system_.Clock().NowMs() - seekTickMs_ < host_.SeekHoldMs();
    // With a hold of 800 ms and a target of 60 seconds, a position of 12 after 300 ms keeps
    // waiting; after 800 ms the slider follows the player wherever it is. A position close to the
    // target ends the wait early.
    if (far && young) return;
  }
  seekPending_ = false;
  Invalidate();
}

// A straight slider takes its value from where the pointer is; a knob adds the angle turned since
// the last event. Unlike a seek drag, the volume is handed to the host on every change.
void MainSkinWindow::DragVolumeTo(int32_t x, int32_t y) {
  const RenderRect r = RoleRectOr(kVolumeId, rects_.volume);
  const SkinRoleVisual* visual = FindMainVisual(kVolumeId);
  float v = volumeValue_;
  if (IsKnobSlider(visual)) {
    float angle = 0;
    if (!KnobAngleAt(r, x, y, &angle)) {
      // No angle can be told here, so the reference is dropped; the next usable angle starts
      // afresh instead of causing a jump.
      knobAngleValid_ = false;
      return;
    }
    // The first angle just sets the reference and leaves the volume alone.
    if (!knobAngleValid_) {
      knobLastAngle_ = angle;
      knobAngleValid_ = true;
      return;
    }
    const float delta = KnobAngleDelta(knobLastAngle_, angle);
    // Moves on even when the volume is clamped at an end, so turning back takes effect at once.
    knobLastAngle_ = angle;
    v = std::clamp(volumeValue_ + delta / kKnobSweepDegrees, 0.0f, 1.0f);
  } else {
    v = SliderValueAt(r, x, y, grabOffset_, SliderThumbWidthOf(kVolumeId), visual);
  }
  volumeValue_ = v;
  // The playback side applies it; the output is never touched from here.
  host_.SetVolume(v);
  Invalidate();
}

void MainSkinWindow::RefreshVolume() {
  const float v = host_.Volume();
  // Tested before the clamp, because std::clamp would let a NaN through.
  volumeValue_ = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 1.0f;
  // The volume can be refreshed while there is no window to repaint.
  if (hwnd_) Invalidate();
}

// Returns the index of the timing button under the point, or -1. The buttons can stand in the text
// role or in the lyrics view.
int32_t MainSkinWindow::HitLyricsNudge(int32_t x, int32_t y) {
  if (!textState_.lastNudge.visible && !LyricsViewActive()) return -1;
  const auto hit = [&](const LyricsNudgeLayout& n) { return HitTestNudgeButton(n, x, y); };
  // Uses the layout kept in textState_, and this place is asked before the lyrics view.
  if (textState_.lastNudge.visible) {
    const int32_t b = hit(textState_.lastNudge);
    if (b >= 0) return b;
  }
  if (LyricsViewActive() && facts_.hasCurrentLyricsLine) {
    const RenderRect r = RoleRectOr(kLyricsId, rects_.lyrics);
    const SkinRoleVisual* lyrics = FindMainVisual(kLyricsId);
    // The lyrics view has no stored layout here, so it is computed from the view's rectangle; a
    // view too narrow for the buttons gets none.
    if (lyrics && r.Width() >= kMinNudgeRectWidth && r.Height() > 0) {
      return hit(ComputeNudgeButtons(r, lyrics->lyricsNudgeSide, NudgeAlignOf(*lyrics), false));
    }
  }
  return -1;
}

// ---- mouse

zwin::Point MainSkinWindow::ClientToScreen(int32_t x, int32_t y) const {
  // Adding client coordinates to the window's corner is right because the client area starts at
  // that corner, the frame being drawn inside it.
  zwin::ScreenRect r;
  system_.GetRect(hwnd_, &r);
  return {r.left + x, r.top + y};
}

int32_t MainSkinWindow::EdgeAt(int32_t x, int32_t y) {
  if (!IsResizable() || maximised_) return kResizeNone;
  // The built-in frames fill the client area: the band lies around the client edges.
  return HitResizeGrip(x, y, clientWidth_, clientHeight_, 0, 0, 0, 0);
}

// Records where the pointer and the window were. OnMouseMove works out each position from these
// starting values rather than from the last step, so rounding or skipped events do not add up.
void MainSkinWindow::BeginWindowDrag(int32_t x, int32_t y) {
  moving_ = true;
  moveMoved_ = false;
  system_.SetCapture(hwnd_);
  moveStartScreen_ = ClientToScreen(x, y);
  // From where the program put it: a window manager may keep it elsewhere, on the screen, and
  // a drag there and back then ends where it began.
  zwin::ScreenRect r;
  system_.GetPlacedRect(hwnd_, &r);
  moveStartLeft_ = r.left;
  moveStartTop_ = r.top;
}

// The steps are in order of priority, and the first one that takes the press returns. Each
// interaction sets its own flag, which OnMouseMove and OnLButtonUp then test.
void MainSkinWindow::OnLButtonDown(int32_t x, int32_t y) {
  SkinSet* skin = host_.Skin();
  const bool stylesheet = skin && skin->package.loaded;
  // 1: the edge band of a resizable window.
  if (const int32_t edge = EdgeAt(x, y); edge != kResizeNone) {
    resizing_ = true;
    resizeEdge_ = edge;
    // With the capture, moves and the release still arrive when the pointer leaves the window.
    system_.SetCapture(hwnd_);
    resizePressScreen_ = ClientToScreen(x, y);
    system_.GetPlacedRect(hwnd_, &resizePressRect_);
    return;
  }
  // 2: the lyrics timing buttons.
  if (const int32_t nudge = HitLyricsNudge(x, y); nudge >= 0) {
    // Just remembered here; the offset changes in OnLButtonUp if the release is over the same
    // button.
    pressedNudge_ = nudge;
    HideLyricsOffsetTip();
    HidePlayModeTip();
    system_.SetCapture(hwnd_);
    Invalidate();
    return;
  }
  if (stylesheet) {
    SkinRuntime& runtime = skin->runtime;
    const RectMapFn map = EmbeddedMapFn();
    // 3: a separator grip; the press ends here whether or not a drag started.
    SkinSeparatorSplit split;
    if (split.HitTestVisual(x, y, runtime, map, nullptr)) {
      if (SeparatorDrag::Begin(skin->layout, x, y, runtime, map, clientWidth_)) {
        separatorDragging_ = true;
        system_.SetCapture(hwnd_);
        system_.SetCursor(
            hwnd_, skin->layout.dragAlongX ? zwin::CursorShape::SizeWE : zwin::CursorShape::SizeNS);
      }
      return;
    }
    // 4: a split edge.
    if (const uint8_t edge = HitTestMainSplitEdge(x, y, runtime, map); edge != kSplitEdgeNone) {
      // When the drag does not start, the press goes on to the panes and the controls, unlike a
      // press on a separator grip.
      if (skin->splitDrag.Begin(edge, x, y, runtime, map, designWidth_)) {
        splitEdgeDragging_ = true;
        system_.SetCapture(hwnd_);
        system_.SetCursor(
            hwnd_, edge == kSplitEdgeNorth ? zwin::CursorShape::SizeNS : zwin::CursorShape::SizeWE);
        return;
      }
    }
    // 5: the list panes are their own work and take presses through their own hooks.
    if (paneInput_.mouse && paneInput_.mouse(paneEvent_)) return;  // --- panes
  }
  // 6: the controls.
  pressedCode_ = HitTest(x, y);
  // Keeps the id as well as the code, since two buttons share one code and the release must hit
  // the same one. The last two slots require an action.
  for (size_t i = 0; i < 4; ++i) {
    pressedIds_[i] = pressedCode_ == kSlotCodes[i] ? TopVisualOfKindAt(kSlotKinds[i], i >= 2, x, y)
                                                   : std::string();
  }
  HidePlayModeTip();
  system_.SetCapture(hwnd_);
  switch (pressedCode_) {
    case kHitSeekBar: {
      // A new press gives up the hold of an earlier seek.
      seekPending_ = false;
      const MainWindowPlayback pb = host_.Playback();
      float v = 0;
      if (seekDragging_) {
        v = seekPreview_;
      } else if (pb.open && pb.duration > 0) {
        v = static_cast<float>(std::clamp(pb.position / pb.duration, 0.0, 1.0));
      }
      pressPoint_ = {x, y};
      movedPastThreshold_ = false;
      seekDragging_ = true;
      const SkinRoleVisual* visual = FindMainVisual(kSeekId);
      // A knob has no thumb to grab, so the press seeks at once, and marking the threshold as
      // passed makes the release seek too.
      if (IsKnobSlider(visual)) {
        thumbGrabbed_ = false;
        grabOffset_ = 0;
        DragSeekTo(x, y, true);
        movedPastThreshold_ = true;
        break;
      }
      const RenderRect r = RoleRectOr(kSeekId, rects_.seek);
      const int32_t w = SliderThumbWidthOf(kSeekId);
      const int32_t left = SliderThumbLeft(v, r, w, visual);
      // A press beside the thumb, or on a slider without one, puts the thumb's middle under the
      // pointer and seeks right away. A thumb 20 wide gets an offset of 10.
      if (w < 1 || x < left || x >= left + w) {
        thumbGrabbed_ = false;
        grabOffset_ = w / 2;
        DragSeekTo(x, y, true);
      } else {
        thumbGrabbed_ = true;
        grabOffset_ = SliderGrabOffset(v, r, x, w, visual);
        // seekDragging_ is already set, so the slider now shows seekPreview_; it must hold the
        // current place or the grabbed thumb would jump.
        seekPreview_ = v;
      }
      break;
    }
    case kHitVolumeBar: {
      const RenderRect r = RoleRectOr(kVolumeId, rects_.volume);
      const SkinRoleVisual* visual = FindMainVisual(kVolumeId);
      const int32_t w = SliderThumbWidthOf(kVolumeId);
      grabOffset_ = SliderGrabOffset(volumeValue_, r, x, w, visual);
      pressPoint_ = {x, y};
      movedPastThreshold_ = false;
      knobAngleValid_ = false;
      volumeDragging_ = true;
      if (IsKnobSlider(visual)) {
        // Pressing a knob sets the reference angle and does not change the volume.
        knobAngleValid_ = KnobAngleAt(r, x, y, &knobLastAngle_);
        break;
      }
      const int32_t left = SliderThumbLeft(volumeValue_, r, w, visual);
      // Beside the thumb the volume jumps to the pointer, and later moves follow without waiting
      // for the threshold. On the thumb nothing changes until the threshold is passed.
      if (w < 1 || x < left || x >= left + w) {
        DragVolumeTo(x, y);
        movedPastThreshold_ = true;
      }
      break;
    }
    case kHitLyrics: {
      const LyricsTimeline lyrics = CurrentLyrics();
      const SkinRoleVisual* visual = FindMainVisual(kLyricsId);
      if (LyricsDragAvailable(lyrics, visual)) {
        const MainWindowPlayback pb = host_.Playback();
        BeginLyricsDrag(lyricsScroll_, y, lyrics, {pb.open, pb.position, pb.duration}, visual);
        // Copied from the scroll state, so the window tracks a drag exactly when one has begun
        // there.
        lyricsDragging_ = lyricsScroll_.dragging;
        break;
      }
      BeginWindowDrag(x, y);
      break;
    }
    case kHitNone:
    case kHitTitle:
    case kHitVisualizer:
    case kHitCover:
      BeginWindowDrag(x, y);
      break;
    default:
      break;
  }
  Invalidate();
}

// Running interactions are served first and return; hover tracking is reached when nothing is
// held.
void MainSkinWindow::OnMouseMove(int32_t x, int32_t y) {
  SkinSet* skin = host_.Skin();
  // 1: an edge resize.
  if (resizing_ && resizeEdge_ != kResizeNone) {
    int32_t minW = 1;
    int32_t minH = 1;
    GetMinSize(&minW, &minH);
    ResizeGripRequest request;
    request.direction = resizeEdge_;
    request.pressScreen = resizePressScreen_;
    request.pressRect = resizePressRect_;
    request.pointerScreen = ClientToScreen(x, y);
    request.minWidth = ScaleForWindow(minW, hwnd_);
    request.minHeight = ScaleForWindow(minH, hwnd_);
    zwin::ScreenRect work;
    const bool haveWork = system_.MonitorWorkRect(system_.MonitorOfWindow(hwnd_), &work);
    // Computed from the rectangle and pointer at the press, not from the last step. Without a
    // known work area null is passed.
    const zwin::ScreenRect next = ComputeGripResize(request, haveWork ? &work : nullptr);
    system_.SetRect(hwnd_, next);
    userResized_ = true;
    maximised_ = false;
    // The new client size has to be in place before the roles are laid out in it.
    UpdateClientSize();
    LayoutRoles();
    Invalidate();
    return;
  }
  // 2, 3: separator and split-edge drags, drawn at once.
  if ((separatorDragging_ || splitEdgeDragging_) && skin && skin->package.loaded) {
    if (separatorDragging_) {
      SeparatorDrag::Update(skin->layout, x, y, skin->runtime, clientWidth_, clientHeight_);
    } else {
      skin->splitDrag.Update(x, y, skin->runtime, designWidth_, designHeight_, clientWidth_,
                             clientHeight_);
    }
    LayoutRoles();
    system_.RedrawNow(hwnd_);
    return;
  }
  // 4: a lyrics drag.
  if (lyricsDragging_) {
    const MainWindowPlayback pb = host_.Playback();
    // Not committed: the lyrics follow the pointer, and the seek waits for the release.
    DragLyricsTo(lyricsScroll_, y, false, CurrentLyrics(), {pb.open, pb.position, pb.duration},
                 FindMainVisual(kLyricsId));
    Invalidate();
    return;
  }
  // 5c: a window move.
  if (moving_) {
    // Where the event happened on the screen: a drag follows its events one by one, so one that
    // came in a batch ends at its release, wherever the pointer went afterwards.
    const zwin::Point p = ClientToScreen(x, y);
    if (!(p == moveStartScreen_)) moveMoved_ = true;
    // Start of the window plus the distance the pointer has gone: pressed at 150 with the window
    // at 100, a pointer at 180 gives 130.
    const int32_t left = p.x + moveStartLeft_ - moveStartScreen_.x;
    const int32_t top = p.y + moveStartTop_ - moveStartScreen_.y;
    // When the host does not move the window itself, it is moved here with its size unchanged.
    if (!host_.OnMainWindowDragged(left, top)) {
      zwin::ScreenRect r;
      system_.GetRect(hwnd_, &r);
      system_.SetRect(hwnd_, {left, top, left + (r.right - r.left), top + (r.bottom - r.top)});
    }
    return;
  }
  // 5b: slider drags past the threshold.
  const bool past = std::abs(x - pressPoint_.x) >= kSliderDragThreshold ||
                    std::abs(y - pressPoint_.y) >= kSliderDragThreshold;
  if (seekDragging_) {
    // Small movements after the press are ignored; once the threshold has been passed, it stays
    // passed even if the pointer comes back.
    if (!movedPastThreshold_ && !past) return;
    movedPastThreshold_ = true;
    // Preview only; the track is not sought until the release.
    DragSeekTo(x, y, false);
    return;
  }
  if (volumeDragging_) {
    if (!movedPastThreshold_ && !past) return;
    movedPastThreshold_ = true;
    DragVolumeTo(x, y);
    return;
  }
  // While a control is held, the hover state stays as it was at the press.
  if (pressedCode_ != kHitNone || pressedNudge_ >= 0) {
    if (pressedNudge_ >= 0) HideLyricsOffsetTip();
    return;
  }
  // Hover tracking.
  const int32_t code = HitTest(x, y);
  std::array<std::string, 4> ids;
  for (size_t i = 0; i < 4; ++i) {
    if (code == kSlotCodes[i]) ids[i] = TopVisualOfKindAt(kSlotKinds[i], i >= 2, x, y);
  }
  // The ids are compared too, because moving from one button straight to another leaves the code
  // the same.
  if (code != hoverCode_ || ids != hoveredIds_) {
    hoverCode_ = code;
    hoveredIds_ = std::move(ids);
    Invalidate();
  }
  const int32_t nudge = HitLyricsNudge(x, y);
  if (nudge != hoveredNudge_) {
    hoveredNudge_ = nudge;
    textState_.hoveredNudge = nudge;
    Invalidate();
  }
  // At most one of the two tips is wanted: over a timing button the play mode tip gives way.
  if (nudge < 0) {
    HideLyricsOffsetTip();
    UpdatePlayModeTip(code == kHitPlayModeVisual);
  } else {
    if (playModeTipArmed_ || playModeTipShown_) HidePlayModeTip();
    UpdateLyricsOffsetTip(nudge);
  }
}

void MainSkinWindow::OnMouseLeave() {
  // Tested before the resets below, which would hide that something was highlighted.
  if (hoverCode_ != kHitNone || hoveredNudge_ >= 0) Invalidate();
  hoverCode_ = kHitNone;
  hoveredIds_ = {};
  hoveredNudge_ = -1;
  textState_.hoveredNudge = -1;
  HidePlayModeTip();
  HideLyricsOffsetTip();
}

// Ends whichever interaction is running, in a fixed order. Giving up the capture also leads to
// OnCaptureLost, so anything still needed afterwards must be copied first or be a field that
// function leaves alone.
void MainSkinWindow::OnLButtonUp(int32_t x, int32_t y) {
  SkinSet* skin = host_.Skin();
  // 1, 2: separator and split-edge drags.
  if (separatorDragging_ || splitEdgeDragging_) {
    if (skin && separatorDragging_) SeparatorDrag::End(skin->layout);
    if (skin && splitEdgeDragging_) skin->splitDrag.edge = kSplitEdgeNone;
    // Cleared before the capture is released, so OnCaptureLost does not end the same drag again.
    separatorDragging_ = false;
    splitEdgeDragging_ = false;
    system_.SetCursor(hwnd_, zwin::CursorShape::Arrow);
    system_.ReleaseCapture();
    host_.SaveSession();
    Invalidate();
    return;
  }
  // 4: an edge resize first follows the pointer to where it was released (the moves before the
  // release may never have come).
  if (resizing_) {
    OnMouseMove(x, y);
    resizing_ = false;
    resizeEdge_ = kResizeNone;
    system_.ReleaseCapture();
    Invalidate();
    return;
  }
  // 5: a lyrics drag seeks where it ended.
  if (lyricsDragging_) {
    const MainWindowPlayback pb = host_.Playback();
    const std::optional<double> to =
        DragLyricsTo(lyricsScroll_, y, true, CurrentLyrics(), {pb.open, pb.position, pb.duration},
                     FindMainVisual(kLyricsId));
    lyricsDragging_ = false;
    // An empty result means the drag ended without a place to seek to.
    if (to) host_.Seek(*to);
    // No hold is set for this seek; the slider follows the player's position directly.
    seekPending_ = false;
    pressedCode_ = kHitNone;
    system_.ReleaseCapture();
    Invalidate();
    return;
  }
  // 6: a timing button acts when released over itself.
  if (pressedNudge_ >= 0) {
    // Copied because the field must be cleared before the capture goes, while the comparison comes
    // after it.
    const int32_t pressed = pressedNudge_;
    pressedNudge_ = -1;
    system_.ReleaseCapture();
    if (HitLyricsNudge(x, y) == pressed)
      host_.AdjustLyricsOffset(pressed == 0 ? kNudgeStepSeconds : -kNudgeStepSeconds);
    Invalidate();
    return;
  }
  // 7: the controls. A window move first follows the pointer to where it was released.
  if (moving_) OnMouseMove(x, y);
  // Copies taken before the fields are reset, since RunControl needs the code and ids of the
  // press. movedPastThreshold_ and thumbGrabbed_ need no copy: OnCaptureLost does not touch them.
  const int32_t code = pressedCode_;
  const std::array<std::string, 4> ids = pressedIds_;
  const bool wasSeeking = seekDragging_;
  const bool wasMoving = moving_;
  const bool moved = moveMoved_;
  pressedCode_ = kHitNone;
  pressedIds_ = {};
  moving_ = false;
  moveMoved_ = false;
  seekDragging_ = false;
  volumeDragging_ = false;
  knobAngleValid_ = false;
  system_.ReleaseCapture();
  (void)moved;
  if (wasMoving) {
    Invalidate();
    return;
  }
  // 9: a seek drag ends where it was released; a thumb press without a move seeks nothing.
  if (wasSeeking) {
    // Past the threshold, the release seeks. A click beside the thumb has already sought at the
    // press and takes neither branch, so its hold stays in place until it settles.
    if (movedPastThreshold_) {
      DragSeekTo(x, y, true);
    } else if (thumbGrabbed_) {
      seekPending_ = false;
      Invalidate();
    }
    thumbGrabbed_ = false;
    movedPastThreshold_ = false;
    return;
  }
  // Sliding off before the release cancels. The volume bar can pass this test too, but RunControl
  // has neither a case nor a slot for it.
  if (code != kHitNone && HitTest(x, y) == code) RunControl(code, x, y, ids);
  Invalidate();
}

void MainSkinWindow::DispatchSkinAction(const std::string& roleId, const std::string& action) {
  ActionContext context;
  context.roleId = roleId;
  context.action = action;
  if (host_.DispatchAction(context)) return;
  // A skin may name actions nothing serves: each is noted once, for the skin's maker, in the run
  // log.
  if (UnboundNames().insert(action).second)
    RuntimeLog::Instance().Printf("skin action \"%s\" (%s) is unbound", action.c_str(),
                                  roleId.c_str());
}

// Fixed controls act directly; the slots resolve the pressed visual and run its action through
// DispatchSkinAction.
void MainSkinWindow::RunControl(int32_t code, int32_t x, int32_t y,
                                const std::array<std::string, 4>& ids) {
  switch (code) {
    case kHitPrev:
      host_.PlayPrevious();
      return;
    case kHitPlayPause:
      // Only state 1 pauses; both paused and stopped lead to Play.
      if (host_.Playback().state == 1) {
        host_.Pause();
      } else {
        host_.Play();
      }
      return;
    case kHitStop:
      // Drops the held seek first, or the slider would go on showing the old target after the
      // stop.
      seekPending_ = false;
      seekPreview_ = 0;
      host_.StopPlayback();
      return;
    case kHitNext:
      // The next entry by the queue's order (never the end-of-track rule: repeat one moves on).
      host_.RunTransportCommand(kCmdNext);
      return;
    case kHitClose:
      RequestClose();
      return;
    case kHitMinimize:
      Minimize();
      return;
    case kHitMaximize:
      ToggleMaximize();
      return;
    case kHitMenu:
      ShowMainMenu(ClientToScreen(x, y), false);
      return;
    case kHitShuffle:
      DispatchSkinAction("main.shuffle", "mode.shuffle");
      return;
    case kHitRepeat:
      DispatchSkinAction("main.repeat", "mode.repeat");
      return;
    default:
      break;
  }
  const int32_t slot = SlotOfCode(code);
  if (slot < 0) return;
  const std::string& pressed = ids[static_cast<size_t>(slot)];
  // The code alone does not prove it is the same control: the visual on top at the release must be
  // the one that was pressed.
  if (pressed.empty() || TopVisualOfKindAt(kSlotKinds[slot], slot >= 2, x, y) != pressed) return;
  const SkinRoleVisual* v = FindMainVisual(pressed);
  if (!v || !OfSlotKind(*v, kSlotKinds[slot])) return;
  // Slots 0 and 1 fall back to their default action; toggles and buttons have an empty one and
  // stop at the next line.
  const std::string action = !v->action.empty() ? v->action : kSlotDefaultActions[slot];
  if (action.empty()) return;
  DispatchSkinAction(v->id, action);
}

void MainSkinWindow::OnRButtonUp(int32_t x, int32_t y) {
  // The list panes' own menus come through their hooks; everything else opens the main menu,
  // with the lyrics items over a lyric line.
  bool lyricsItems = false;
  // The lyrics entries are offered when a line is current or the lyrics are synced, even before
  // their first line.
  if (LyricsViewActive() && Holds(rects_.lyrics, x, y)) {
    const LyricsTimeline lyrics = CurrentLyrics();
    lyricsItems = facts_.hasCurrentLyricsLine || (lyrics.snapshot && lyrics.snapshot->synced);
  }
  if (const SkinRoleVisual* track = FindMainVisual(kTrackId);
      track && track->lyrics && facts_.hasCurrentLyricsLine &&
      Holds(RoleRectOr(kTrackId, {}), x, y)) {
    lyricsItems = true;
  }
  ShowMainMenu(ClientToScreen(x, y), lyricsItems);
}

void MainSkinWindow::ShowMainMenu(zwin::Point screen, bool withLyricsItems) {
  if (!menuPresenter_ || !hwnd_) return;
  MainMenuInput input;
  host_.FillMainMenuInput(input);
  // Set after the host has filled the input, so the caller's choice stands.
  input.withLyricsItems = withLyricsItems;
  const uint32_t command = menuPresenter_->TrackPopup(hwnd_, BuildMainMenu(input), screen);
  // 0 means the menu was dismissed; otherwise the command runs before this returns.
  if (command != 0) OnCommand(hwnd_, command);
}

void MainSkinWindow::ShowAudioMenu(zwin::Point screen) {
  if (!menuPresenter_ || !hwnd_) return;
  MainMenuInput input;
  host_.FillMainMenuInput(input);
  // Shows just the audio part of the same input the main menu is built from.
  const uint32_t command =
      menuPresenter_->TrackPopup(hwnd_, BuildAudioOutputMenu(input.audio), screen);
  if (command != 0) OnCommand(hwnd_, command);
}

void MainSkinWindow::OnDropFiles(const zwin::DropEvent& drop) {
  // The track list gets the drop first; what it declines goes to the host.
  if (listDrop_ && listDrop_(drop)) return;
  host_.HandleMainWindowDrop(drop.paths);
  Invalidate();
}

// The mouse capture went away (also after the window's own release): every interaction still
// under way ends where it stands, and nothing acts.
void MainSkinWindow::OnActivate(zwin::WindowHandle w) { host_.RaiseAppWindow(w); }

void MainSkinWindow::OnCaptureLost(zwin::WindowHandle w) {
  // Ignored for other windows and during destruction.
  if (destroying_ || w != hwnd_) return;
  // The skin keeps drag state of its own, which has to be ended along with the window's flags.
  if (separatorDragging_) {
    if (SkinSet* skin = host_.Skin()) SeparatorDrag::End(skin->layout);
  }
  if (splitEdgeDragging_) {
    if (SkinSet* skin = host_.Skin()) skin->splitDrag.edge = kSplitEdgeNone;
  }
  resizing_ = separatorDragging_ = splitEdgeDragging_ = false;
  resizeEdge_ = kResizeNone;
  if (lyricsDragging_) lyricsScroll_.dragging = false;
  lyricsDragging_ = false;
  moving_ = moveMoved_ = false;
  // A drag cut off here is not committed. seekPending_ is left alone, so a seek already sent still
  // settles normally.
  seekDragging_ = volumeDragging_ = knobAngleValid_ = false;
  pressedCode_ = kHitNone;
  pressedIds_ = {};
  pressedNudge_ = -1;
  Invalidate();
}
