/*
 * Runs the playlist window as a shell around list panes supplied through callbacks. Mouse, key,
 * text, drop and timer events go to the matching callback if one is set, and input the panes use
 * leads to a new frame. Painting starts from the skin's visuals: the first one belonging to the
 * panes triggers the pane painter, and panesPainted_ keeps it to one run until AfterScene resets
 * it. Separators are the window's own business, from OnPress through OnPressMove to
 * OnPressRelease, with separatorDragging_ marking the drag in between.
 */
#include "windows/PlaylistWindow.h"

#include <algorithm>

#include "foundation/AppMessages.h"
#include "render/painters/ImagePainters.h"
#include "skin/SeparatorDrag.h"
#include "skin/SkinSet.h"
#include "skin/UiScale.h"
#include "skin/WindowLayoutState.h"
#include "windows/FramePacer.h"
#include "windows/ResizeGrip.h"
#include "windows/SatelliteHost.h"
#include "windows/SatelliteWindows.h"

PlaylistWindow::PlaylistWindow(zwin::WindowSystem& system, SatelliteHost& host,
                               SatelliteWindows& group)
    : SatelliteWindow(system, host, group, DockGroup::kPlaylist) {}

// Below the main window, as wide as it.
zwin::ScreenRect PlaylistWindow::InitialRect(const zwin::ScreenRect& owner, int32_t width,
                                             int32_t height) const {
  const int32_t ownerWidth = owner.right - owner.left;
  // An owner without a width falls back to the width passed in. An owner from 100 to 650 gives a
  // window 550 wide starting at 100.
  const int32_t w = ownerWidth >= 1 ? ownerWidth : width;
  const int32_t top = owner.bottom + kPlaceGapPx;
  return {owner.left, top, owner.left + w, top + height};
}

// A window that took the owner's width rather than its own design width counts as sized by the
// user, so skin switches keep it.
void PlaylistWindow::AfterCreate(const zwin::ScreenRect& owner) {
  if (owner.right - owner.left >= 1 && ScaleForWindow(designWidth_, 0) != clientWidth_)
    userResized_ = true;
}

int32_t PlaylistWindow::ResizeSnapDistance() const { return kResizeSnapPlaylistPx; }

void PlaylistWindow::CollectResizeTargets(std::vector<int32_t>& widths, std::vector<int32_t>& lefts,
                                          std::vector<int32_t>& rights) const {
  const std::array<zwin::WindowHandle, 4> h = group_.Handles();
  DockGroup& dock = group_.Dock();
  dock.CollectPlaylistTargets(h[0], h[2], dock.FrameInsets(1 + DockGroup::kEqualizer), widths,
                              lefts, rights);
}

// Either drag flag is enough on its own. SetPaneDragging must be called with false when a pane
// drag ends, or the window stays in this mode.
bool PlaylistWindow::Immediate() const {
  return SatelliteWindow::Immediate() || paneDragging_ || separatorDragging_;
}

// Serves hovering only, through CursorAt and OverControl; a press runs its own hit test in
// OnPress.
bool PlaylistWindow::SeparatorAt(zwin::Point client, std::string* id) {
  SkinSet* skin = Skin();
  if (!skin || !skin->package.loaded) return false;
  const ScopedLayoutPass pass(skin->layout);
  return HitTestSeparatorAt(client.x, client.y, skin->runtime, MapFn(), id);
}

// Both the hit test and SeparatorDrag::Begin must succeed. If either fails the press is reported
// as not taken and separatorDragging_ stays false, so later moves and the release do nothing here.
bool PlaylistWindow::OnPress(zwin::Point client, const zwin::MouseEvent&) {
  SkinSet* skin = Skin();
  if (!skin || !skin->package.loaded) return false;
  std::string id;
  {
    const ScopedLayoutPass pass(skin->layout);
    if (!SkinSeparatorSplit().HitTestVisual(client.x, client.y, skin->runtime, MapFn(), &id))
      return false;
    if (!SeparatorDrag::Begin(skin->layout, client.x, client.y, skin->runtime, MapFn(),
                              clientWidth_)) {
      return false;
    }
  }
  separatorDragging_ = true;
  return true;
}

void PlaylistWindow::OnPressMove(zwin::Point client) {
  SkinSet* skin = Skin();
  if (!separatorDragging_ || !skin) return;
  {
    const ScopedLayoutPass pass(skin->layout);
    SeparatorDrag::Update(skin->layout, client.x, client.y, skin->runtime, clientWidth_,
                          clientHeight_);
  }
  // The block above ends the layout pass before this repaint begins. The repaint is made on the
  // spot for each move, not requested as in the other handlers.
  FramePacer::Instance().RepaintNow(hwnd_);
  system_.RedrawNow(hwnd_);
}

void PlaylistWindow::OnPressRelease(zwin::Point) {
  if (!separatorDragging_) return;
  // The flag is cleared before the skin is looked up, so the drag ends here even if the skin has
  // gone in the meantime.
  separatorDragging_ = false;
  if (SkinSet* skin = Skin()) SeparatorDrag::End(skin->layout);
}

bool PlaylistWindow::CursorAt(zwin::Point client, zwin::CursorShape* shape) {
  SkinSet* skin = Skin();
  if (!skin) return false;
  // During a drag the shape follows the drag's axis, so it holds when the pointer slips off the
  // separator.
  if (separatorDragging_) {
    *shape = skin->layout.dragAlongX ? zwin::CursorShape::SizeWE : zwin::CursorShape::SizeNS;
    return true;
  }
  std::string id;
  if (!SeparatorAt(client, &id)) return false;
  // The shape of the separator tells its direction: one of 400 x 6 lies flat and moves up and
  // down, one of 6 x 200 moves sideways. A square counts as flat.
  const SkinRoleVisual* v = skin->package.FindVisual(id);
  const RenderRect r = v ? MapRoleRect(*v) : RenderRect{};
  *shape = r.Width() >= r.Height() ? zwin::CursorShape::SizeNS : zwin::CursorShape::SizeWE;
  return true;
}

bool PlaylistWindow::OverControl(zwin::Point client) {
  std::string id;
  return SatelliteWindow::OverControl(client) || SeparatorAt(client, &id) ||
         (paneOver_ && paneOver_(client));
}

// Callers check that panePainter_ is set; it is called here without a test. The empty shader
// pushed around it is popped again, so the scene's shader stack is balanced for the visuals that
// follow.
void PlaylistWindow::PaintPanes(WindowRenderScene& scene) {
  if (panesPainted_) return;
  panesPainted_ = true;
  ++panePaints_;
  scene.PushShader({}, nullptr, {}, nullptr);
  panePainter_(scene);
  scene.PopShader();
}

bool PlaylistWindow::DrawRole(WindowRenderScene& scene, const SkinRoleVisual& visual,
                              const RenderRect& rect, const RenderRectF* clip) {
  // The base class goes first, and a visual it draws never reaches the panes.
  if (SatelliteWindow::DrawRole(scene, visual, rect, clip)) return true;
  switch (visual.kind) {
    case SkinVisualKind::List:
    case SkinVisualKind::IconGrid:
    case SkinVisualKind::IconList:
      if (panePainter_) {
        // The panes appear at the first such visual's place in the drawing order. With two lists
        // and three buttons, the first paints everything and the other four return true without
        // drawing.
        PaintPanes(scene);
      } else {
        PaintRoleVisualImage(scene, Skin()->runtime, visual, rect, clip, 1.0f);
      }
      return true;
    case SkinVisualKind::Button:
    case SkinVisualKind::Toggle:
    case SkinVisualKind::PlayMode:
      // The panes draw their own buttons; without them the skin's painters do.
      if (!panePainter_) return false;
      PaintPanes(scene);
      return true;
    default:
      return false;
  }
}

// Paints the panes if no visual triggered them during the scene. The reset must come last: done
// first, it would paint them twice and leave the flag set, so the next frame would skip them.
void PlaylistWindow::AfterScene(WindowRenderScene& scene) {
  if (panePainter_) PaintPanes(scene);
  panesPainted_ = false;
}

bool PlaylistWindow::ForwardMouse(const zwin::MouseEvent& e) { return paneMouse_ && paneMouse_(e); }

void PlaylistWindow::OnDrop(zwin::WindowHandle w, const zwin::DropEvent& e) {
  if (w != hwnd_ || !paneDrop_) return;
  paneDrop_(e);
  // The drop callback returns nothing, so a frame is requested after every drop, unlike keys and
  // text, which must report that they were used.
  RequestFrames();
}

void PlaylistWindow::OnKey(zwin::WindowHandle w, const zwin::KeyEvent& e) {
  if (w == hwnd_ && paneKey_ && paneKey_(e)) RequestFrames();
}

void PlaylistWindow::OnTextInput(zwin::WindowHandle w, const zwin::TextInputEvent& e) {
  // Text still being composed is ignored; only finished input reaches the panes.
  if (w == hwnd_ && !e.composing && paneText_ && paneText_(e)) RequestFrames();
}

void PlaylistWindow::OnTimer(zwin::WindowHandle w, uint64_t id) {
  // The panes see the id first, and one they claim never reaches the base class, so their ids must
  // differ from those it uses.
  if (w == hwnd_ && paneTimer_ && paneTimer_(id)) {
    RequestFrames();
    return;
  }
  SatelliteWindow::OnTimer(w, id);
}

void PlaylistWindow::OnShown(bool shown) {
  if (shown && paneShown_) paneShown_();
  if (!shown && paneGone_) paneGone_(false);
}

void PlaylistWindow::OnDestroy(zwin::WindowHandle w) {
  // The panes are told before the base class handles the destruction, while hwnd_ can still be
  // compared with w.
  if (w == hwnd_ && paneGone_) paneGone_(true);
  SatelliteWindow::OnDestroy(w);
}

int64_t PlaylistWindow::OnMessage(zwin::WindowHandle w, uint32_t message, uint64_t, int64_t) {
  if (w != hwnd_) return 0;
  switch (message) {
    case WM_APP_LIBRARY_CHANGED:
    case WM_APP_DURATION_PROBE_STATE:
    case WM_APP_BROWSE_DURATION_READY:
      // A hidden window requests no frame; the paneShown_ callback lets the panes catch up later.
      if (Visible()) RequestFrames();
      return 0;
    case WM_APP_TRACK_DISPLAYS_READY:
      // The host is told even while the window is hidden; only the frame depends on visibility.
      host_.OnTrackDisplaysReady();
      if (Visible()) RequestFrames();
      return 0;
    case WM_APP_LIST_COVER_PUMP:
    case WM_APP_LIST_COVER_READY:
      host_.OnListCoverMessage(w, message);
      return 0;
    default:
      return 0;
  }
}
