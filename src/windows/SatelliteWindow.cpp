/*
 * Runs a satellite window from creation to destruction: its size from the skin, its painting, and
 * its mouse handling. Mouse events start one of three interactions, a resize, a window drag or a
 * press on the window's own parts, and EndInteractions finishes whichever runs. Paint requests
 * pass through the frame pacer to PaintFrame, which builds and presents a scene unless StillFrame
 * finds the last one still good. Sizes come in two units, design units from the skin and client
 * pixels from the window, with ScaleForWindow and ToDesign between them. The handlers compare
 * against hwnd_, so it must be set after creation and cleared only at the end of OnDestroy.
 */
#include "windows/SatelliteWindow.h"

#include <algorithm>
#include <utility>

#include "foundation/AppCommands.h"
#include "foundation/Localization.h"
#include "foundation/RuntimeLog.h"
#include "lib/text/Utf.h"
#include "render/RenderBackendManager.h"
#include "render/painters/TextPainters.h"
#include "skin/SkinSet.h"
#include "skin/UiScale.h"
#include "skin/WindowLayoutState.h"
#include "skin/WindowVisualLayout.h"
#include "windows/DockMonitor.h"
#include "windows/FramePacer.h"
#include "windows/ResizeGrip.h"
#include "windows/SatelliteHost.h"
#include "windows/SatelliteWindows.h"

namespace {

// Kinds that keep a press from counting as the window's background. The hover state and the detach
// tip depend on this too, so adding a kind changes all of them.
bool Interactive(int32_t kind) {
  return kind == static_cast<int32_t>(SkinVisualKind::Button) ||
         kind == static_cast<int32_t>(SkinVisualKind::Toggle) ||
         kind == static_cast<int32_t>(SkinVisualKind::VSliderBank) ||
         kind == static_cast<int32_t>(SkinVisualKind::PlayMode);
}

}  // namespace

SatelliteWindow::SatelliteWindow(zwin::WindowSystem& system, SatelliteHost& host,
                                 SatelliteWindows& group, int index)
    : system_(system), host_(host), group_(group), index_(index) {
  // Looks the window up for each frame and holds it through the present; a window that is gone
  // makes the present fail instead of being used.
  present_ = [this](zwin::WindowHandle w, WindowRenderScene& scene, bool immediate) {
    const std::shared_ptr<zwin::Window> target = system_.Find(w);
    return target && RenderBackendManager::Instance().Present(target, scene, immediate);
  };
}

// The window system holds the handler without owning it: a window still alive goes first. Inside
// another window's handler (the main window's destroy ending the program) the destroy waits
// until that handler returns, and must then no longer reach this object.
SatelliteWindow::~SatelliteWindow() {
  // Destroy can run OnDestroy at once, which sets hwnd_ to 0, so the handle is copied for the
  // check afterwards.
  const zwin::WindowHandle window = hwnd_;
  if (!window || !system_.IsWindow(window)) return;
  system_.Destroy(window);
  if (system_.IsWindow(window)) system_.ReleaseHandler(window);
}

SkinSet* SatelliteWindow::Skin() const { return host_.Skin(); }

bool SatelliteWindow::StylesheetSkin() const {
  const SkinSet* skin = Skin();
  return skin && skin->package.loaded;
}

const SkinRoleVisual* SatelliteWindow::WindowVisual() const {
  SkinSet* skin = Skin();
  if (!skin || !skin->package.loaded) return nullptr;
  return skin->package.FindVisual(std::string(Role()) + ".window");
}

// A stylesheet skin's own scale is 1: without a window visual the window takes the default
// design size unscaled.
void SatelliteWindow::ComputeDesignSize() {
  // The default size comes first and is replaced only when the window visual gives both a width
  // and a height, so the two never come from different sources.
  DefaultDesignSize(&designWidth_, &designHeight_);
  if (const SkinRoleVisual* v = WindowVisual(); v && v->width > 0 && v->height > 0) {
    designWidth_ = v->width;
    designHeight_ = v->height;
  }
}

// Gives the minimum in design units; callers scale it. Each axis falls back to the design size by
// itself: a design of 300 × 400 with minWidth 200 and no minHeight gives 200 × 400.
// ComputeDesignSize must have run before for that fallback to be current.
void SatelliteWindow::GetMinSize(int32_t* width, int32_t* height) const {
  int32_t w = std::max(designWidth_, 1);
  int32_t h = std::max(designHeight_, 1);
  if (const SkinRoleVisual* v = WindowVisual()) {
    if (v->minWidth > 0) w = v->minWidth;
    if (v->minHeight > 0) h = v->minHeight;
  }
  if (width) *width = w;
  if (height) *height = h;
}

bool SatelliteWindow::IsResizable() const {
  const SkinSet* skin = Skin();
  return skin && skin->package.loaded && skin->package.IsWindowResizable(Role());
}

void SatelliteWindow::FrameInsets(int32_t* left, int32_t* top, int32_t* right,
                                  int32_t* bottom) const {
  const SkinRoleVisual* v = WindowVisual();
  // The board values are ordered top, right, bottom, left, unlike this method's parameters. A
  // missing visual or a value that is not positive gives 0.
  const auto side = [&](size_t i) {
    return v && v->board[i] > 0 ? ScaleForWindow(v->board[i], hwnd_) : 0;
  };
  *top = side(0);
  *right = side(1);
  *bottom = side(2);
  *left = side(3);
}

bool SatelliteWindow::Create(zwin::WindowHandle owner) {
  if (hwnd_ && system_.IsWindow(hwnd_)) return true;
  if (!StylesheetSkin()) return false;
  system_.RegisterClass({ClassName(), true});
  ComputeDesignSize();
  // No window exists yet, so the scale is asked for with handle 0.
  const int32_t w = ScaleForWindow(designWidth_, 0);
  const int32_t h = ScaleForWindow(designHeight_, 0);
  // Beside where the program put the owner (a window manager may show it elsewhere).
  zwin::ScreenRect ownerRect{0, 0, w, h};
  if (owner) system_.GetPlacedRect(owner, &ownerRect);
  zwin::WindowParams params;
  params.className = ClassName();
  params.kind = zwin::WindowKind::Tool;
  params.owner = owner;
  params.title = WideToUtf8(Localize(CaptionKey()));
  params.mapWithFirstFrame = true;  // never shown empty
  params.rect = InitialRect(ownerRect, w, h);
  if (const SkinRoleVisual* v = WindowVisual(); v && v->hasColor) {
    const uint32_t c = v->color;  // 0x00BBGGRR
    // Swaps the red and blue bytes: 0x00112233 becomes 0x332211.
    params.opaqueColor = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
  }
  // The shared pointer is built from an empty one, so it points at this object without owning it,
  // and dropping it deletes nothing. The destructor therefore has to make sure the window system
  // lets go first.
  const zwin::WindowHandle created =
      system_.Create(params, std::shared_ptr<zwin::WindowHandler>(std::shared_ptr<void>(), this));
  if (created == 0) return false;
  hwnd_ = created;
  // Needs hwnd_, which was still 0 during Create; a size reported by then was ignored by
  // OnRectChanged and is read here.
  UpdateClientSize();
  AfterCreate(ownerRect);
  FramePacer::Instance().Register(hwnd_);
  return true;
}

// Only a window that is visible is logged, but the pacer stop and OnShown(false) run for a hidden
// one as well, so OnShown must bear repeated calls.
void SatelliteWindow::Hide(const char* reason) {
  if (!hwnd_) return;
  if (system_.IsVisible(hwnd_) && RuntimeLog::Instance().IsStarted()) {
    RuntimeLog::Instance().WriteLine(std::string("[satellites] hide ") + Role() +
                                     " reason=" + reason);
  }
  FramePacer::Instance().Stop(hwnd_, false);
  system_.Show(hwnd_, zwin::ShowCommand::Hide);
  OnShown(false);
}

void SatelliteWindow::Show(bool show) {
  if (!hwnd_) return;
  if (!show) {
    Hide("asked");
    return;
  }
  // A satellite shows only beside a visible main window that is not minimized. Otherwise the
  // request is dropped, not remembered, and has to be made again.
  const zwin::WindowHandle main = group_.MainHandle();
  if (host_.StartingUp() || !main || !system_.IsWindow(main) || !system_.IsVisible(main) ||
      system_.IsMinimized(main)) {
    return;
  }
  system_.Show(hwnd_, zwin::ShowCommand::ShowNoActivate);
  OnShown(true);  // before the first frame, which then shows what the window caught up with
  FramePacer::Instance().RepaintNow(hwnd_);
  RequestFrames();
}

bool SatelliteWindow::Visible() const { return hwnd_ && system_.IsVisible(hwnd_); }

// A minimized window or an empty client area keeps the last good size, so layout and hit tests do
// not see a size of 0.
void SatelliteWindow::UpdateClientSize() {
  if (!hwnd_ || system_.IsMinimized(hwnd_)) return;
  int32_t w = 0;
  int32_t h = 0;
  if (!system_.GetClientSize(hwnd_, &w, &h) || w < 1 || h < 1) return;
  clientWidth_ = w;
  clientHeight_ = h;
}

// Fits the window to the loaded skin with its top left corner kept. A window the user has not
// resized takes the new design size.
void SatelliteWindow::ApplySkinSize() {
  if (!hwnd_) return;
  ComputeDesignSize();
  zwin::ScreenRect r;
  if (system_.GetPlacedRect(hwnd_, &r)) {
    int32_t w = ScaleForWindow(designWidth_, hwnd_);
    int32_t h = ScaleForWindow(designHeight_, hwnd_);
    if (userResized_) {
      int32_t minW = 1;
      int32_t minH = 1;
      GetMinSize(&minW, &minH);
      // The client size is already in pixels, so only the minimum is scaled. With a minimum of 200
      // at a scale of 1.5, a client width of 280 grows to 300 and one of 500 stays.
      w = std::max(clientWidth_, ScaleForWindow(minW, hwnd_));
      h = std::max(clientHeight_, ScaleForWindow(minH, hwnd_));
    }
    system_.SetRect(hwnd_, {r.left, r.top, r.left + w, r.top + h});
  }
  UpdateClientSize();
  if (Visible()) FramePacer::Instance().RepaintNow(hwnd_);
}

// Only ever sets the flag: a size equal to the design size does not clear a flag set earlier by a
// resize.
void SatelliteWindow::UpdateResizedFlag() {
  if (!hwnd_) return;
  ComputeDesignSize();
  UpdateClientSize();
  if (ScaleForWindow(designWidth_, hwnd_) != clientWidth_ ||
      ScaleForWindow(designHeight_, hwnd_) != clientHeight_) {
    userResized_ = true;
  }
}

RenderRect SatelliteWindow::MapRoleRect(const SkinRoleVisual& visual) {
  return roleRects_.Map(visual, [&] { return LayOutRoleRect(visual); });
}

RenderRect SatelliteWindow::LayOutRoleRect(const SkinRoleVisual& visual) {
  SkinSet* skin = Skin();
  if (!skin || !skin->package.loaded) return {};
  // Invisible visuals and those of another window's role get an empty rectangle before any layout
  // is done.
  if (!skin->runtime.IsVisible(visual.id)) return {};
  if (skin->package.RoleOfVisual(visual.id) != Role()) return {};
  const int32_t w = std::max(clientWidth_, 1);
  const int32_t h = std::max(clientHeight_, 1);
  const int32_t dw = std::max(designWidth_, 1);
  const int32_t dh = std::max(designHeight_, 1);
  const RenderRect base = BaseVisualRect(skin->runtime, visual, dw, dh, w, h);
  return ComputeWindowVisualRect(skin->layout, visual, base, skin->runtime, dw, dh, w, h);
}

// Multiplies in 64 bits, since a client coordinate times a design length may not fit in 32, and
// divides last to keep precision. With a design width of 300 shown 450 pixels wide, x = 150 gives
// 100.
zwin::Point SatelliteWindow::ToDesign(zwin::Point client) const {
  const int64_t cw = std::max(clientWidth_, 1);
  const int64_t ch = std::max(clientHeight_, 1);
  return {static_cast<int32_t>(int64_t{client.x} * std::max(designWidth_, 1) / cw),
          static_cast<int32_t>(int64_t{client.y} * std::max(designHeight_, 1) / ch)};
}

GpuRoleState SatelliteWindow::StateOf(const SkinRoleVisual& visual) {
  GpuRoleState s;
  s.checked = !visual.action.empty() && host_.IsActionChecked(visual.action);
  // The empty checks keep a visual without an id from matching when nothing is pressed or hovered.
  // A pressed control also counts as hovered, even when the pointer has left it.
  s.pressed = !pressedId_.empty() && visual.id == pressedId_;
  s.hover = s.pressed || (!hoverId_.empty() && visual.id == hoverId_);
  return s;
}

// Draws only the window's title itself; false leaves any other visual to the scene builder. It
// uses the skin unchecked, which holds because PaintFrame checks it before building the scene.
bool SatelliteWindow::DrawRole(WindowRenderScene& scene, const SkinRoleVisual& visual,
                               const RenderRect& rect, const RenderRectF* clip) {
  if (visual.id != std::string(Role()) + ".title") return false;
  const std::u16string text = visual.content.empty() ? Localize(CaptionKey()) : visual.content;
  PaintTextRole(scene, visual, rect, text, visual.hasColor ? visual.color : kTitleColor,
                Skin()->runtime.VisualAlpha(visual.id), kTitleWeight, clip);
  return true;
}

// Returns whether a scene was built, not whether it was presented; only a successful present
// raises the count and calls framePresented_.
bool SatelliteWindow::PaintFrame() {
  SkinSet* skin = Skin();
  if (!hwnd_ || !skin || !skin->package.loaded) return false;
  UpdateClientSize();
  const int32_t w = std::max(clientWidth_, 1);
  const int32_t h = std::max(clientHeight_, 1);
  const RectMapFn map = [this](const SkinRoleVisual& v) { return MapRoleRect(v); };
  const GpuRoleStateFn stateOf = [this](const SkinRoleVisual& v) { return StateOf(v); };
  const RoleDrawFn draw = [this](WindowRenderScene& scene, const SkinRoleVisual& v,
                                 const RenderRect& rect, const RenderRectF* clip) {
    return DrawRole(scene, v, rect, clip);
  };
  {
    // The block ends the layout pass before presenting. AfterScene stays between BeginFrame and
    // EndFrame, so rectangles it asks for through MapRoleRect come from this frame's cache.
    const ScopedLayoutPass pass(skin->layout);
    roleRects_.BeginFrame(
        CurrentRoleRectInputs(skin, hwnd_, w, h, designWidth_, designHeight_, {Role()}));
    BuildWindowScene(scene_, skin->runtime, Role(), w, h, map, stateOf, draw);
    AfterScene(scene_);
    roleRects_.EndFrame(CurrentRoleRectInputs(skin, hwnd_, w, h, designWidth_, designHeight_, {}));
  }
  if (present_ && present_(hwnd_, scene_, Immediate())) {
    ++framesPresented_;
    if (framePresented_) framePresented_();
  }
  return true;
}

void SatelliteWindow::RequestFrames() {
  if (hwnd_) FramePacer::Instance().RequestFrames(hwnd_);
}

bool SatelliteWindow::HitRole(zwin::Point client, RoleHit* out) {
  SkinSet* skin = Skin();
  if (!skin || !skin->package.loaded) return false;
  const zwin::Point d = ToDesign(client);
  return skin->runtime.HitTestRole(Role(), d.x, d.y, out);
}

// The grip band is asked first, because it counts as a control even where no visual lies under it.
bool SatelliteWindow::OverControl(zwin::Point client) {
  if (HitGrip(client) != kResizeNone) return true;
  RoleHit hit;
  return HitRole(client, &hit) && Interactive(hit.kind);
}

bool SatelliteWindow::DispatchControl(const RoleHit& hit) {
  ActionContext context;
  context.roleId = hit.id;
  context.action = hit.action;
  // A visual's own action goes first; the two defaults apply only to an empty one. The result of
  // the host is not passed on, so the press counts as used even when nothing served the action.
  if (context.action.empty() && hit.kind == static_cast<int32_t>(SkinVisualKind::PlayMode))
    context.action = "mode.cycle";
  // A close button without an action of its own hides this window (never the application).
  if (context.action.empty() && hit.id == std::string(Role()) + ".close")
    context.action = std::string("window.toggle_") + Role();
  host_.DispatchAction(context);
  return true;
}

int SatelliteWindow::HitGrip(zwin::Point client) const {
  if (!IsResizable()) return kResizeNone;
  int32_t l = 0, t = 0, r = 0, b = 0;
  FrameInsets(&l, &t, &r, &b);
  return HitResizeGrip(client.x, client.y, clientWidth_, clientHeight_, l, t, r, b);
}

void SatelliteWindow::StartWindowDrag() {
  windowDragging_ = true;
  system_.SetCapture(hwnd_);
  group_.Dock().BeginSatelliteDrag(index_, hwnd_, group_.MainHandle());
}

// One resize step, computed from the values stored at the press, so it can be run for each move
// and once more at the release.
void SatelliteWindow::ResizeTo(zwin::Point client) {
  int32_t minW = 1;
  int32_t minH = 1;
  GetMinSize(&minW, &minH);
  ResizeGripRequest request;
  request.direction = resizeEdge_;
  request.pressScreen = resizeStartPoint_;
  request.pressRect = resizeStartRect_;
  request.minWidth = ScaleForWindow(minW, hwnd_);
  request.minHeight = ScaleForWindow(minH, hwnd_);
  request.snapDistance = ResizeSnapDistance();
  DockGroup& dock = group_.Dock();
  const std::array<zwin::WindowHandle, 4> h = group_.Handles();
  // With snapping off, the attachment stays at its default and the target lists stay empty, so
  // nothing snaps although a snap distance is set.
  if (dock.SnappingEnabled()) {
    request.attachment = dock.EdgeAttachment(index_, hwnd_, h[0], h[1], h[2], h[3]);
    CollectResizeTargets(request.widths, request.lefts, request.rights);
  }
  ResizeWindowByGrip(system_, hwnd_, request, client);
  userResized_ = true;
  UpdateClientSize();
  // The dock layout is captured with the new size before the repaint. Without a main window there
  // is no group to record.
  if (h[0]) dock.Capture(h[0], h[1], h[2], h[3]);
  FramePacer::Instance().RepaintNow(hwnd_);
}

void SatelliteWindow::EndInteractions() {
  // The state is cleared before the capture is released: if the release reports OnCaptureLost at
  // once, that handler finds nothing running and does not end the interaction twice. The copy
  // remembers which ending the dock needs.
  const bool dragged = windowDragging_;
  windowDragging_ = false;
  resizing_ = false;
  resizeEdge_ = kResizeNone;
  pressActive_ = false;
  pressedId_.clear();
  if (system_.Capture() == hwnd_) system_.ReleaseCapture();
  const std::array<zwin::WindowHandle, 4> h = group_.Handles();
  // EndSatelliteDrag captures the dock layout itself, so the other interactions do it here
  // directly.
  if (dragged) {
    group_.Dock().EndSatelliteDrag(index_, h[0], h[1], h[2], h[3]);
  } else if (h[0]) {
    group_.Dock().Capture(h[0], h[1], h[2], h[3]);
  }
}

void SatelliteWindow::OnMouse(zwin::WindowHandle w, const zwin::MouseEvent& e) {
  if (w != hwnd_) return;
  DockGroup& dock = group_.Dock();
  const zwin::Point p = e.client;
  // Where the event happened on the screen: a drag follows its events one by one, so one that
  // came in a batch ends at its release, wherever the pointer went afterwards.
  zwin::ScreenRect own;
  system_.GetRect(hwnd_, &own);
  const zwin::Point screen{own.left + p.x, own.top + p.y};
  // A pressed skin control is not part of this: it takes no capture and is known only by
  // pressedId_.
  const bool busy = windowDragging_ || resizing_ || pressActive_;
  // Presses go to the grips and the window's own parts first, then to the forwarded handling;
  // everything else goes to the forwarded handling first while nothing of the window's runs.
  const bool press = (e.kind == zwin::MouseKind::Down || e.kind == zwin::MouseKind::DoubleClick) &&
                     e.button == zwin::MouseButton::Left;
  if (!busy && !press && ForwardMouse(e)) {
    RequestFrames();
    return;
  }
  switch (e.kind) {
    case zwin::MouseKind::Down:
    case zwin::MouseKind::DoubleClick: {
      if (e.button != zwin::MouseButton::Left || busy) return;
      dock.HideDetachTip();
      // Grips come before controls, so a control reaching into the band cannot block resizing.
      if (const int edge = HitGrip(p); edge != kResizeNone) {
        resizing_ = true;
        resizeEdge_ = edge;
        resizeStartPoint_ = screen;
        system_.GetPlacedRect(hwnd_, &resizeStartRect_);
        system_.SetCapture(hwnd_);
        return;
      }
      if (OnPress(p, e)) {
        pressActive_ = true;
        system_.SetCapture(hwnd_);
        RequestFrames();
        return;
      }
      if (ForwardMouse(e)) {
        RequestFrames();
        return;
      }
      RoleHit hit;
      if (HitRole(p, &hit) && Interactive(hit.kind) &&
          hit.kind != static_cast<int32_t>(SkinVisualKind::VSliderBank)) {
        // The control acts on the press, not the release. The id is stored first and stays until
        // the button goes up, which keeps the control drawn as pressed.
        pressedId_ = hit.id;
        DispatchControl(hit);
        RequestFrames();
        return;
      }
      // The dock gets this event's screen point for the length of the call, so the drag starts
      // where the press happened and not where the pointer is by now.
      dock.SetPointer(screen);
      StartWindowDrag();
      dock.ClearPointer();
      return;
    }
    case zwin::MouseKind::Move:
      if (resizing_) {
        ResizeTo(p);
        dock.HideDetachTip();
      } else if (windowDragging_) {
        dock.SetPointer(screen);
        group_.OnSatelliteDragged(index_);
        dock.ClearPointer();
      } else if (pressActive_) {
        OnPressMove(p);
        dock.HideDetachTip();
        RequestFrames();
      } else {
        RoleHit hit;
        const bool onControl = HitRole(p, &hit) && Interactive(hit.kind);
        // Only interactive visuals count as hovered, and frames are requested only when the id
        // changes, so moving over the background does not repaint.
        const std::string hover = onControl ? hit.id : std::string();
        if (hover != hoverId_) {
          hoverId_ = hover;
          RequestFrames();
        }
        const int edge = HitGrip(p);
        zwin::CursorShape shape = zwin::CursorShape::Arrow;
        if (edge != kResizeNone) {
          shape = ResizeGripCursor(edge);
        } else {
          // CursorAt may replace the arrow, but only outside the grips, whose cursor goes first.
          CursorAt(p, &shape);
        }
        system_.SetCursor(hwnd_, shape);
        dock.UpdateDetachTip(hwnd_, index_, group_.MainHandle(), !OverControl(p));
      }
      return;
    case zwin::MouseKind::Up:
      if (e.button != zwin::MouseButton::Left) return;
      // Moves the pointer made at the same window-relative point may not have come as moves:
      // the release's own point ends the drag or the resize.
      if (windowDragging_) {
        dock.SetPointer(screen);
        group_.OnSatelliteDragged(index_);
        dock.ClearPointer();
      }
      if (resizing_) ResizeTo(p);
      if (pressActive_) OnPressRelease(p);
      // Tests busy from before the final step, plus pressedId_ for a control press. A release that
      // belongs to neither leaves the dock alone.
      if (busy || !pressedId_.empty()) {
        EndInteractions();
        RequestFrames();
      }
      return;
    case zwin::MouseKind::Leave:
      dock.OnSatelliteMouseLeave(hwnd_);
      if (!hoverId_.empty()) {
        hoverId_.clear();
        RequestFrames();
      }
      return;
    default:
      return;
  }
}

void SatelliteWindow::OnActivate(zwin::WindowHandle w) { host_.RaiseAppWindow(w); }

void SatelliteWindow::OnCaptureLost(zwin::WindowHandle w) {
  // The flags tell a capture taken away from one released by EndInteractions, which has cleared
  // them by then.
  if (w == hwnd_ && (windowDragging_ || resizing_ || pressActive_)) EndInteractions();
}

void SatelliteWindow::OnPaint(zwin::WindowHandle w, zwin::PaintCause cause) {
  if (w != hwnd_) return;
  if (!FramePacer::Instance().ShouldRender(w, cause)) return;
  if (StillFrame()) return;
  // Only a built frame is noted, since StillFrame compares later ticks with the last scene really
  // built.
  if (PaintFrame()) NoteBuiltFrame();
}

// Skips a pacer tick when the last built frame was settled and no frame request or invalidation
// came since. Paints outside a tick and immediate frames are built in any case. After
// kStillFramesMax skips in a row one frame is built again, so a change that nobody announced still
// shows.
bool SatelliteWindow::StillFrame() {
  FramePacerEntry entry;
  if (!FramePacer::Instance().Entry(hwnd_, &entry) || !entry.inTick || Immediate() ||
      !builtSettled_ || entry.requests != builtRequests_ ||
      system_.Invalidations(hwnd_) != builtInvalidations_ || stillInARow_ >= kStillFramesMax) {
    stillInARow_ = 0;
    return false;
  }
  ++stillInARow_;
  ++stillFrames_;
  return true;
}

void SatelliteWindow::NoteBuiltFrame() {
  FramePacerEntry entry;
  FramePacer::Instance().Entry(hwnd_, &entry);
  builtRequests_ = entry.requests;
  builtInvalidations_ = system_.Invalidations(hwnd_);
  // Settled: this frame shows what the one before it did (an animated item never does).
  std::swap(lastFootprint_, footprint_);
  scene_.TakeFootprint(&footprint_);
  builtSettled_ = !DiffSceneFootprints(lastFootprint_, footprint_, &changed_) && changed_.empty();
}

void SatelliteWindow::OnTimer(zwin::WindowHandle w, uint64_t id) {
  if (w != hwnd_) return;
  if (id == TIMER_FRAME_PACER) {
    // Runs ahead of the pacer, so what it changes can still be part of this tick's frame.
    BeforePacerTick();
    FramePacer::Instance().OnTimer(w);
  } else if (id == TIMER_DOCK_DETACH_TIP) {
    group_.Dock().OnDetachTipTimer(w);
  }
}

void SatelliteWindow::OnRectChanged(zwin::WindowHandle w, const zwin::ScreenRect&) {
  if (w != hwnd_) return;
  const int32_t oldW = clientWidth_;
  const int32_t oldH = clientHeight_;
  UpdateClientSize();
  // A mere move leaves the client size as it was and needs no new frame.
  if (Visible() && (oldW != clientWidth_ || oldH != clientHeight_))
    FramePacer::Instance().RepaintNow(hwnd_);
}

void SatelliteWindow::OnDisplayChanged(zwin::WindowHandle w) {
  // The dock layout is captured again only when KeepWindowOnMonitor returns true.
  if (w != hwnd_ || !KeepWindowOnMonitor(system_, hwnd_)) return;
  const std::array<zwin::WindowHandle, 4> h = group_.Handles();
  if (h[0]) group_.Dock().Capture(h[0], h[1], h[2], h[3]);
}

// Closing a satellite hides it; the application destroys it at shut-down.
bool SatelliteWindow::OnCloseRequest(zwin::WindowHandle w) {
  if (w == hwnd_) Hide("its close");
  return false;
}

void SatelliteWindow::OnDestroy(zwin::WindowHandle w) {
  if (w != hwnd_) return;
  // The callback, the pacer and the surface drop run while the handle is still known. Clearing
  // hwnd_ comes last; from then on the handlers ignore this window and Create can make a new one.
  if (beforeDestroy_) beforeDestroy_(*this);
  FramePacer::Instance().Stop(w, true);
  if (auto target = system_.Find(w)) RenderBackendManager::Instance().DropSurface(target.get());
  group_.Dock().HideDetachTip();
  hwnd_ = 0;
}
