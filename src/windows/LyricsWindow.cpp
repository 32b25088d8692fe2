/*
 * Hosts the scrolling lyrics of one skin visual and turns pointer input into seeks, timing-offset
 * changes and menu requests. Body, lyrics and playback are fetched anew for each use, while the
 * scroll position, the hovered and pressed buttons and the drag flag persist between events. Ticks
 * from the main window or the frame pacer advance the scroll and request frames only while
 * something moves or karaoke needs them. A press chooses between a button and a drag, and the
 * release finishes whichever was chosen.
 */
#include "windows/LyricsWindow.h"

#include <algorithm>
#include <string_view>

#include "platform/window/VirtualKeys.h"
#include "render/painters/ImagePainters.h"
#include "skin/SkinSet.h"
#include "windows/FramePacer.h"
#include "windows/ResizeGrip.h"
#include "windows/SatelliteHost.h"
#include "windows/SatelliteWindows.h"

namespace {

constexpr char kBodyId[] = "lyrics.body";
// Shift with this key asks for the context menu from the keyboard.
constexpr uint32_t kVkContextMenuKey = zwin::kVkF1 + 9;  // F10

// Karaoke counts as on unless the skin sets it and sets it off.
bool KaraokeOff(const SkinRoleVisual& body) { return body.hasKaraoke && !body.karaoke; }

bool Inside(const RenderRect& r, zwin::Point p) {
  return !r.IsEmpty() && p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

}  // namespace

LyricsWindow::LyricsWindow(zwin::WindowSystem& system, SatelliteHost& host, SatelliteWindows& group)
    : SatelliteWindow(system, host, group, DockGroup::kLyrics) {}

// Left of the main window, at its top.
zwin::ScreenRect LyricsWindow::InitialRect(const zwin::ScreenRect& owner, int32_t width,
                                           int32_t height) const {
  // The right edge ends kPlaceGapPx short of the owner, whatever the width.
  const int32_t left = owner.left - width - kPlaceGapPx;
  return {left, owner.top, left + width, owner.top + height};
}

int32_t LyricsWindow::ResizeSnapDistance() const { return kResizeSnapLyricsPx; }

// Null without a skin, before its package is loaded or when it has no such visual. Looked up on
// each call, so no pointer from an earlier skin is held.
const SkinRoleVisual* LyricsWindow::Body() const {
  SkinSet* skin = Skin();
  return skin && skin->package.loaded ? skin->package.FindVisual(kBodyId) : nullptr;
}

RenderRect LyricsWindow::BodyRect() {
  const SkinRoleVisual* body = Body();
  return body ? MapRoleRect(*body) : RenderRect{};
}

LyricsTimeline LyricsWindow::Timeline() {
  LyricsTimeline t;
  // Without a source the snapshot stays null, which the scroll code treats as untimed lyrics.
  if (const LyricsSnapshotSource* source = host_.Lyrics()) t.snapshot = source->Snapshot();
  t.offsetSeconds = host_.LyricsOffsetSeconds();
  return t;
}

namespace {

LyricsPlayback LyricsPlaybackOf(const MainWindowPlayback& pb) {
  return {pb.open, pb.open ? pb.position : 0, pb.duration};
}

// Whether a line of the lyrics is sung at the playback's position.
bool HasLineAt(const LyricsTimeline& t, const LyricsPlayback& p) {
  return p.trackOpen && LyricsLineIndexAt(t.snapshot.get(), p.position, t.offsetSeconds) >= 0;
}

}  // namespace

LyricsPlayback LyricsWindow::PlaybackNow() { return LyricsPlaybackOf(host_.Playback()); }

bool LyricsWindow::HasCurrentLine() { return HasLineAt(Timeline(), PlaybackNow()); }

LyricsNudgeLayout LyricsWindow::NudgeButtons() {
  const SkinRoleVisual* body = Body();
  const RenderRect r = BodyRect();
  // The false argument leaves the text area alone: the buttons are drawn over the lyrics instead
  // of pushing them aside.
  if (!body || r.IsEmpty() || r.Width() <= kMinNudgeBodyWidth || !HasCurrentLine()) return {};
  return ComputeNudgeButtons(r, body->lyricsNudgeSide, NudgeAlignOf(*body), false);
}

int32_t LyricsWindow::HitNudge(zwin::Point client) {
  const LyricsNudgeLayout nudge = NudgeButtons();
  return nudge.visible ? HitTestNudgeButton(nudge, client.x, client.y) : -1;
}

// A missing body does not count as held still; neither does a drag, whatever the karaoke setting.
bool LyricsWindow::HeldStill() {
  const SkinRoleVisual* body = Body();
  return !lyricsDragging_ && body && KaraokeOff(*body);
}

// Karaoke keeps the window drawing while a track plays, but only while there is a line to sing:
// "No lyrics" or a gap before the first line stays still. One read of the playback and of the
// lyrics serves the whole step.
bool LyricsWindow::Advance() {
  const MainWindowPlayback pb = host_.Playback();
  const LyricsPlayback p = LyricsPlaybackOf(pb);
  const LyricsTimeline t = Timeline();
  // The scroll step runs first, whatever the karaoke setting, so a started easing always finishes.
  // Only a settled scroll leaves the decision to karaoke.
  if (AdvanceLyricsScroll(scroll_, t, p)) return true;
  return pb.state == 1 && !HeldStill() && HasLineAt(t, p);
}

void LyricsWindow::OnMainTick() {
  if (!Visible()) return;
  FramePacerEntry entry;
  // A pending pacer deadline means BeforePacerTick will advance the scroll itself; stepping here
  // as well would ease twice for one frame and speed the movement up.
  if (FramePacer::Instance().Entry(hwnd_, &entry) && entry.active && entry.deadline > 0 &&
      entry.deadline > static_cast<uint64_t>(system_.Clock().NowMs())) {
    return;
  }
  if (Advance()) RequestFrames();
}

void LyricsWindow::BeforePacerTick() {
  if (Advance()) RequestFrames();
}

void LyricsWindow::OnLyricsChanged() {
  view_.Reset();
  // Must come before the next Advance, which then jumps to the current line instead of easing from
  // a position in the old lyrics.
  ForgetLyricsScrollLine(scroll_);
  RequestFrames();
}

bool LyricsWindow::DrawRole(WindowRenderScene& scene, const SkinRoleVisual& visual,
                            const RenderRect& rect, const RenderRectF* clip) {
  // The base class draws what it handles itself; of the rest only the body is taken here, and
  // other visuals are declined.
  if (SatelliteWindow::DrawRole(scene, visual, rect, clip)) return true;
  if (visual.id != kBodyId) return false;
  if (rect.IsEmpty()) return true;
  SkinRuntime& runtime = Skin()->runtime;
  PaintRoleVisualImage(scene, runtime, visual, rect, clip, 1.0f);
  // The body's state images are its backdrop, drawn above; the lyrics draw over it bare.
  SkinRoleVisual bare = visual;
  // Cleared on a copy, since the skin's visual is const and shared; the painter would otherwise
  // get the backdrop images a second time.
  bare.images = RoleImageSet{};
  const LyricsTimeline t = Timeline();
  const LyricsPlayback p = PlaybackNow();
  // The painter receives the position with the offset already subtracted, the same shift the line
  // lookup applies, so both agree on the current line.
  PaintLyricsRole(view_, scene, rect, &bare, AccentColor(runtime), host_.Lyrics(), scroll_,
                  p.position - t.offsetSeconds, 255, clip);
  const LyricsNudgeLayout nudge = NudgeButtons();
  // Drawn last so the arrows stay on top of the lyrics.
  if (nudge.visible) {
    DrawLyricsNudgeArrows(scene, nudge, visual.hasColor ? visual.color : kTitleColor, hoveredNudge_,
                          pressedNudge_);
  }
  return true;
}

bool LyricsWindow::OverControl(zwin::Point client) {
  // The whole body counts as a control, even when its lyrics cannot be dragged.
  return SatelliteWindow::OverControl(client) || Inside(BodyRect(), client);
}

bool LyricsWindow::OnPress(zwin::Point client, const zwin::MouseEvent&) {
  // The buttons of the role come first (the base dispatches them when this declines).
  RoleHit hit;
  // A hit of kind List goes on to the checks below; any other kind is declined.
  if (HitRole(client, &hit) && hit.kind != static_cast<int32_t>(SkinVisualKind::List)) {
    return false;
  }
  // Tested before the drag because the buttons lie inside the body, where a press would otherwise
  // grab the text.
  if (const int32_t button = HitNudge(client); button >= 0) {
    pressedNudge_ = button;
    return true;
  }
  const LyricsTimeline t = Timeline();
  // Checked here as well as in BeginLyricsDrag, which returns silently when no drag is possible;
  // lyricsDragging_ must not be set in that case.
  if (Inside(BodyRect(), client) && LyricsDragAvailable(t, Body())) {
    BeginLyricsDrag(scroll_, client.y, t, PlaybackNow(), Body());
    lyricsDragging_ = true;
    return true;
  }
  return false;
}

void LyricsWindow::OnPressMove(zwin::Point client) {
  // Without commit this only moves the text; playback stays where it is until the release.
  if (lyricsDragging_) DragLyricsTo(scroll_, client.y, false, Timeline(), PlaybackNow(), Body());
}

void LyricsWindow::OnPressRelease(zwin::Point client) {
  if (pressedNudge_ >= 0) {
    const int32_t pressed = pressedNudge_;
    // Reset before the host is called, so a redraw or query from there no longer sees the button
    // as held.
    pressedNudge_ = -1;
    // A release over the other button (or elsewhere) does nothing.
    if (HitNudge(client) == pressed)
      host_.AdjustLyricsOffset(pressed == 0 ? kNudgeSeconds : -kNudgeSeconds);
    return;
  }
  if (lyricsDragging_) {
    // The window's flag is cleared even if DragLyricsTo returns no time, as when the lyrics
    // changed or no track is open.
    lyricsDragging_ = false;
    const std::optional<double> seekTo =
        DragLyricsTo(scroll_, client.y, true, Timeline(), PlaybackNow(), Body());
    if (seekTo) host_.Seek(*seekTo);
  }
}

void LyricsWindow::OnKey(zwin::WindowHandle w, const zwin::KeyEvent& e) {
  // Modifiers must equal Shift exactly, so a combination with a further modifier does not open the
  // menu.
  zwin::ScreenRect r;
  if (w != hwnd_ || !e.down || !menu_ || e.virtualKey != kVkContextMenuKey ||
      e.modifiers != zwin::kModShift || !system_.GetRect(hwnd_, &r)) {
    return;
  }
  menu_({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

void LyricsWindow::OnMouse(zwin::WindowHandle w, const zwin::MouseEvent& e) {
  zwin::ScreenRect r;
  if (w == hwnd_ && menu_ && e.kind == zwin::MouseKind::Up &&
      e.button == zwin::MouseButton::Right && system_.GetRect(hwnd_, &r)) {
    // The menu wants screen pixels, so the window's corner is added to the client point. This
    // release does not reach the base class.
    menu_({r.left + e.client.x, r.top + e.client.y});
    return;
  }
  // Hover is frozen while a button is held or the text is dragged, so the highlight does not
  // wander during a press.
  if (w == hwnd_ && pressedNudge_ < 0 && !lyricsDragging_) {
    int32_t hovered = hoveredNudge_;
    if (e.kind == zwin::MouseKind::Move) hovered = HitNudge(e.client);
    if (e.kind == zwin::MouseKind::Leave) hovered = -1;
    // Frames are requested only on a change; otherwise every mouse move would cause a redraw.
    if (hovered != hoveredNudge_) {
      hoveredNudge_ = hovered;
      RequestFrames();
    }
  }
  // Hover tracking only observes: the base class still receives these events.
  SatelliteWindow::OnMouse(w, e);
}
