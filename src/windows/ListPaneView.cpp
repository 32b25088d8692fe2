/*
 * Routes one host window's paint, mouse, key and timer calls to two pane states, the main pane and
 * the queue pane, and adds what spans both: mouse capture, track drags from one pane to the other,
 * and a delayed tip window. A left press picks the pane that receives the following mouse events
 * until release. Track and library content comes from the models, while scroll, press and tip
 * state lives in the pane states. Input that changes something visible ends in the host's
 * invalidate callback, which leads to the next Paint. Attach has to come before input that needs
 * capture or timers, because both require a window handle.
 */
#include "windows/ListPaneView.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/AppCommands.h"
#include "foundation/Localization.h"
#include "platform/text/TextFlags.h"
#include "platform/window/VirtualKeys.h"
#include "render/GdiTextTextureCache.h"
#include "render/WindowRenderScene.h"
#include "render/painters/LyricsPainter.h"
#include "skin/SkinFonts.h"
#include "skin/SkinPackage.h"
#include "skin/SkinRuntime.h"
#include "windows/DockDetachTipWindow.h"
#include "windows/DockMonitor.h"
#include "windows/ListPaneModel.h"
#include "windows/ListPanePaint.h"

namespace {

constexpr char kTipClass[] = "zlvLibraryHeaderTip";
constexpr uint32_t kTipDelayMs = 1000;
// Movement allowed on each axis, in pixels from the point where the delay started, before the
// delay starts again.
constexpr int32_t kTipStillPx = 6;
constexpr zwin::Point kTipOffset{14, 18};
constexpr int32_t kTipAboveGap = 8;
constexpr int32_t kTipWrapWidth = 280;
constexpr int32_t kTipMinWrappedWidth = 160;
constexpr int32_t kTipPadX = 14;
constexpr int32_t kTipPadY = 10;
constexpr int32_t kTipFallbackW = 160;
constexpr int32_t kTipFallbackH = 28;
constexpr int32_t kTipMinTextH = 18;
constexpr int32_t kTipFontPx = 13;
constexpr int32_t kWheelNotch = 120;

// Maps a tip kind to its localization key. Other kinds give nullptr, which makes ShowHeaderTip
// return without touching the tip window.
const char* TipKey(int32_t kind) {
  switch (kind) {
    case kTipViewMenu:
      return "library.view_mode";
    case kTipViewList:
      return "editor.ttl.insert_view_list";
    case kTipCategorySort:
      return "library.sort.chip";
    case kTipFind:
      return "library.find_title";
    case kTipSlowProbe:
      return "browse.duration_probe_slow_tip";
    default:
      return nullptr;
  }
}

// Draws the tip's text into its pixels through the text masks of the scenes.
void PaintTipText(uint8_t* bgra, int32_t width, int32_t height, int32_t stride,
                  const std::u16string& text, int32_t x, int32_t y, int32_t w, int32_t h,
                  uint32_t rgb, bool wrap) {
  if (text.empty() || w < 1 || h < 1) return;
  GdiTextRequest request;
  request.text = text;
  request.face = u"";
  request.size = kTipFontPx;
  request.boxWidth = w;
  request.boxHeight = h;
  // DT_VCENTER takes effect only together with DT_SINGLELINE, so wrapped text starts at the top of
  // its box. DT_NOPREFIX keeps an ampersand as a literal character. The wrapping flags match those
  // ShowHeaderTip measures with, so the height it reserves fits the lines drawn here.
  request.flags = wrap ? DT_WORDBREAK | DT_NOPREFIX : DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
  const std::shared_ptr<PixelImage> mask = RasterizeGdiText(request);
  if (!mask || !mask->pixels) return;
  // Rows and columns that fall outside the buffer on any side are skipped, so a mask larger than
  // the tip or a negative origin never writes out of bounds.
  for (int32_t row = 0; row < mask->height && y + row < height; ++row) {
    if (y + row < 0) continue;
    const uint8_t* src = mask->pixels + static_cast<size_t>(row) * mask->stride;
    uint8_t* dst = bgra + static_cast<size_t>(y + row) * stride;
    for (int32_t col = 0; col < mask->width && x + col < width; ++col) {
      if (x + col < 0) continue;
      const uint32_t a = src[col];
      uint8_t* p = dst + static_cast<size_t>(x + col) * 4;
      // The low byte of rgb goes to the first byte of the pixel. Each channel is a weighted mean:
      // with coverage 51, a channel of 255 over a background of 0 gives 255 * 51 / 255 = 51, while
      // coverage 0 keeps the background and 255 replaces it.
      const uint32_t channel[3] = {rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF};
      for (int c = 0; c < 3; ++c)
        p[c] = static_cast<uint8_t>((channel[c] * a + p[c] * (255 - a)) / 255);
    }
  }
}

}  // namespace

ListPaneView::ListPaneView(zwin::WindowSystem* system, ListPaneModel* model,
                           const ListPaneBrowsing* browsing)
    : system_(system), model_(model), panes_(browsing) {}

// The window system may be gone already (the application outlives it): nothing of it is
// touched here; the tip window goes with the system.
ListPaneView::~ListPaneView() = default;

// Cancel comes first because it still needs the tip handle and the capture flag to hide the tip
// and release the mouse. Zeroing the tip handle makes ShowHeaderTip create a new window if the
// view is attached again.
void ListPaneView::Detach() {
  Cancel();
  if (system_ && panes_.main.headerTipWindow && system_->IsWindow(panes_.main.headerTipWindow))
    system_->Destroy(panes_.main.headerTipWindow);
  panes_.main.headerTipWindow = 0;
  window_ = 0;
}

// Any press, capture or tip timer of the previous window ends before the handle changes, so none
// of it carries over to the new window.
void ListPaneView::Attach(zwin::WindowHandle window, std::string role) {
  Cancel();
  window_ = window;
  role_ = std::move(role);
}

// A negative clock value is raised to 0 before the cast, since it would otherwise turn into a huge
// unsigned time. Without a window system the time is always 0.
uint64_t ListPaneView::NowMs() const {
  return system_ ? static_cast<uint64_t>(std::max<int64_t>(0, system_->Clock().NowMs())) : 0;
}

void ListPaneView::Invalidate() {
  if (invalidate_) invalidate_();
}

PaneInputContext ListPaneView::Context(SkinRuntime& skin, const RectMapFn& map) const {
  PaneInputContext c;
  c.skin = &skin;
  c.map = map;
  c.model = model_;
  c.role = role_;
  c.system = system_;
  c.window = window_;
  c.nowMs = NowMs();
  return c;
}

// Same as Context except for the model, so clicks in the queue pane reach the queue's own list
// when one is set and the track list's otherwise.
PaneInputContext ListPaneView::QueueContext(SkinRuntime& skin, const RectMapFn& map) const {
  PaneInputContext c = Context(skin, map);
  if (queueModel_) c.model = queueModel_;
  return c;
}

bool ListPaneView::OnQueuePane(int32_t x, int32_t y, SkinRuntime& skin,
                               const RectMapFn& map) const {
  if (!skin.package || !skin.package->FindVisual(ListPaneState::kQueueId) ||
      !skin.IsVisible(ListPaneState::kQueueId))
    return false;
  const ListPaneState& queue = panes_.queue;
  ListPaneModel* model = queueModel_ ? queueModel_ : model_;
  int32_t row = -1;
  // A missing model or a negative count is treated as an empty list.
  const int32_t count = model ? std::max(0, model->TrackCount()) : 0;
  return queue.HitTestTracks(x, y, skin, map, count, &row) != ListPaneHit::Outside ||
         queue.HitTrackBar(x, y, skin, map);
}

// One argument set serves three passes: the main pane with the pane visuals, the queue pane
// without them, then the drag ghost on top of both. The model is told that its rows were painted
// only after all three.
void ListPaneView::Paint(WindowRenderScene& scene, SkinRuntime& skin, const RectMapFn& map) {
  PanePaintArgs args;
  args.scene = &scene;
  args.skin = &skin;
  args.model = model_;
  args.map = map;
  args.role = role_;
  args.nowMs = NowMs();
  args.covers = covers_;
  args.drawPaneVisuals = true;
  args.buttonState = buttonState_;
  panes_.main.Paint(args);
  if (skin.package && skin.package->FindVisual(ListPaneState::kQueueId) &&
      skin.IsVisible(ListPaneState::kQueueId)) {
    args.drawPaneVisuals = false;
    if (queueModel_) args.model = queueModel_;
    panes_.queue.Paint(args);
    // The ghost belongs to a drag in the main pane, so the track list's model has to be back in
    // place before it is drawn.
    args.model = model_;
  }
  panes_.main.DrawDragGhost(args);
  if (model_) model_->TrackRowsPainted();
}

bool ListPaneView::OnMouse(const zwin::MouseEvent& e, SkinRuntime& skin, const RectMapFn& map) {
  const int32_t x = e.client.x, y = e.client.y;
  // A press on the queue pane, and everything until its button comes up, goes to that pane.
  const bool down = e.kind == zwin::MouseKind::Down || e.kind == zwin::MouseKind::DoubleClick;
  // Decided only on a left press and kept until the left button is released, so a drag that leaves
  // the queue pane still reports to it. Presses of other buttons leave the choice alone.
  if (down && e.button == zwin::MouseButton::Left) queuePress_ = OnQueuePane(x, y, skin, map);
  // Wheel events ignore the press owner, since DispatchWheel is given the pointer position and the
  // row counts of the lists.
  const bool queue = queuePress_ && e.kind != zwin::MouseKind::Wheel;
  ListPaneState& pane = queue ? panes_.queue : panes_.main;
  const PaneInputContext c = queue ? QueueContext(skin, map) : Context(skin, map);
  bool taken = false;
  switch (e.kind) {
    case zwin::MouseKind::Down:
    case zwin::MouseKind::DoubleClick:
      if (e.button != zwin::MouseButton::Left) return false;
      HideHeaderTip();
      if (e.kind == zwin::MouseKind::DoubleClick || e.clicks >= 2) {
        taken = pane.HandleDoubleClick(x, y, c);
        // A double-click the pane has no use for is handled as a plain click, so the second of two
        // quick presses on a control is not lost.
        if (!taken) taken = pane.HandleClick(x, y, e.modifiers, c);
      } else {
        taken = pane.HandleClick(x, y, e.modifiers, c);
      }
      // Capture is taken only when the click left the pane in a pressing state, so that moves and
      // the release still arrive when the pointer is outside the window. The flag records whether
      // capture succeeded and prevents a second request.
      if (taken && pane.Pressing() && system_ && window_ && !captured_) {
        captured_ = system_->SetCapture(window_);
      }
      if (taken) Invalidate();
      return taken;
    case zwin::MouseKind::Up:
      if (e.button == zwin::MouseButton::Right) return OnRightClick(x, y, skin, map);
      if (e.button != zwin::MouseButton::Left) return false;
      // The queue drop is tried before the pane's own button-up handling. When it succeeds it has
      // already ended the track list's drag, and HandleButtonUp is skipped so the same release
      // does not also act on the track list.
      taken = !queue && DropOnQueuePane();
      if (!taken) taken = pane.HandleButtonUp(c);
      if (captured_ && system_) system_->ReleaseCapture();
      captured_ = false;
      queuePress_ = false;
      if (taken) Invalidate();
      return taken;
    case zwin::MouseKind::Move: {
      // Read before HandleDragMove, so the result depends on the state in which the move arrived.
      // Moves during a press are taken and hide the tip; other moves update the tip and are left
      // for the window to handle too.
      const bool pressing = pane.Pressing();
      bool changed = pane.HandleDragMove(x, y, c);
      // UpdateCrossDrag stands first in the expression because || would skip the call once changed
      // is true. It also follows HandleDragMove so that it can clear a drop row that is set at
      // that point.
      if (!queue) changed = UpdateCrossDrag(x, y, skin, map) || changed;
      if (changed) Invalidate();
      if (pressing) {
        HideHeaderTip();
        return true;
      }
      UpdateHeaderTip(x, y, skin, map);
      return false;
    }
    case zwin::MouseKind::Wheel: {
      PaneRowCounts counts;
      counts.mainTracks = model_ ? model_->TrackCount() : 0;
      const std::vector<LibraryPaneRow>* rows = model_ ? model_->LibraryRows() : nullptr;
      // -1 says that the model has no library list at all, as opposed to 0 for a list that is
      // empty.
      counts.mainLibrary = rows ? static_cast<int32_t>(rows->size()) : -1;
      counts.queue = queueModel_ ? queueModel_->TrackCount() : counts.mainTracks;
      HideHeaderTip();
      // The layer gives one event per notch or a sum; each notch moves the list once.
      const int32_t notches = std::max(1, std::abs(e.wheelDelta) / kWheelNotch);
      bool any = false;
      for (int32_t i = 0; i < notches; ++i) {
        // The dispatch is the left operand of ||, so every notch is delivered even after an
        // earlier one was taken.
        any = panes_.DispatchWheel(x, y, e.wheelDelta > 0 ? kWheelNotch : -kWheelNotch, skin, map,
                                   counts) ||
              any;
      }
      if (any || panes_.NeedsPaint()) Invalidate();
      return any;
    }
    case zwin::MouseKind::Leave:
      HideHeaderTip();
      // The hover marks go; a drag under way keeps its drop row (the capture keeps it moving).
      if (!pane.Pressing() && pane.HandleDragMove(-1, -1, c)) Invalidate();
      return false;
  }
  return false;
}

bool ListPaneView::QueuePaneShown(SkinRuntime& skin) const {
  return skin.package && skin.package->FindVisual(ListPaneState::kQueueId) &&
         skin.IsVisible(ListPaneState::kQueueId);
}

ListPaneModel* ListPaneView::QueueModel() const { return queueModel_ ? queueModel_ : model_; }

// The insertion row is computed afresh on every move and falls back to -1 when the drag is not one
// of track rows, the queue pane is hidden, or there is no model. Leaving the queue therefore
// clears its mark by the same path that sets it. Paint caches are dropped only when a mark really
// changes.
bool ListPaneView::UpdateCrossDrag(int32_t x, int32_t y, SkinRuntime& skin, const RectMapFn& map) {
  ListPaneState& main = panes_.main;
  ListPaneState& queue = panes_.queue;
  int32_t at = -1;
  if (main.pressState == 2 && !main.libraryPress && QueuePaneShown(skin) && QueueModel()) {
    at = queue.DropIndexAt(x, y, skin, map, std::max(0, QueueModel()->TrackCount()));
  }
  bool changed = false;
  if (at != queue.crossDragInsertRow) {
    queue.crossDragInsertRow = at;
    queue.InvalidatePaintCache("cross.drag.insert");
    changed = true;
  }
  // One insertion mark at a time: the track list's own hides while the queue shows one.
  if (at >= 0 && main.dropRow >= 0) {
    main.dropRow = -1;
    main.InvalidatePaintCache("cross.drag.suppress");
    changed = true;
  }
  return changed;
}

bool ListPaneView::DropOnQueuePane() {
  ListPaneState& main = panes_.main;
  ListPaneState& queue = panes_.queue;
  const int32_t at = queue.crossDragInsertRow;
  // No mark on the queue means the release is not a drop there, and OnMouse passes it on to the
  // pane.
  if (at < 0) return false;
  // The mark is cleared before the drag state is checked, so it disappears even when the drop is
  // refused.
  queue.crossDragInsertRow = -1;
  queue.InvalidatePaintCache("cross.drag.insert");
  if (main.pressState != 2 || main.libraryPress) return false;
  // Copied before CancelMarquee ends the press, so the drop does not depend on what the cancel
  // leaves in the pane state.
  const int32_t source = main.sourceRow;
  main.CancelMarquee(system_);
  main.InvalidatePaintCache(nullptr);
  if (ListPaneModel* model = QueueModel()) model->DropTracksIntoQueue(source, at);
  return true;
}

// Works on the main pane only and is ignored while a press is under way there. The result is the
// model's answer, but a repaint is requested whether or not it opened a menu.
bool ListPaneView::OnRightClick(int32_t x, int32_t y, SkinRuntime& skin, const RectMapFn& map) {
  ListPaneState& pane = panes_.main;
  if (!model_ || !pane.enabled || pane.Pressing()) return false;
  HideHeaderTip();
  // The library list first (its bar's chips, a row, the rest of it), then the track list.
  int32_t row = -1;
  if (const std::vector<LibraryPaneRow>* rows = model_->LibraryRows()) {
    ListPaneHit hit =
        pane.HitTestLibrary(x, y, skin, map, static_cast<int32_t>(rows->size()), &row);
    // A release on the library bar that hits none of its items is taken without asking the model
    // for a menu.
    if (hit == ListPaneHit::Pane && pane.HitLibraryBar(x, y, skin, map)) return true;
    if (hit != ListPaneHit::Outside) {
      const bool taken = model_->OnListContextMenu(true, hit, row, {x, y});
      Invalidate();
      return taken;
    }
  }
  // The library hit test was given the same variable, so it is reset before the track list uses
  // it.
  row = -1;
  const ListPaneHit hit = pane.HitTestTracks(x, y, skin, map, model_->TrackCount(), &row);
  if (hit == ListPaneHit::Outside) return false;
  const bool taken = model_->OnListContextMenu(false, hit, row, {x, y});
  Invalidate();
  return taken;
}

// Scroll keys compute a new top row and share the update after the switch. Key releases, a
// disabled pane and a skin without a track list area are refused, which leaves the key to the
// window.
bool ListPaneView::OnKey(const zwin::KeyEvent& e, SkinRuntime& skin, const RectMapFn& map) {
  if (!e.down || !model_ || !panes_.main.enabled) return false;
  ListPaneState& pane = panes_.main;
  const int32_t count = std::max(0, model_->TrackCount());
  ListArea a;
  if (!pane.ListAreaOf(false, skin, map, count, &a)) return false;
  const int32_t page = std::max(1, a.visibleRows);
  // The largest top row that still fills the view. With 100 rows and 20 visible it is 80, so Page
  // Down from 75 stops at 80 rather than 95; with 5 rows and 20 visible it is 0.
  const int32_t last = std::max(0, count - a.visibleRows);
  int32_t top = pane.topTrackRow;
  switch (e.virtualKey) {
    case zwin::kVkPrior:
      top = std::max(0, top - page);
      break;
    case zwin::kVkNext:
      top = std::min(last, top + page);
      break;
    case zwin::kVkHome:
      top = 0;
      break;
    case zwin::kVkEnd:
      top = last;
      break;
    case zwin::kVkReturn:
      for (int32_t row = 0; row < count; ++row) {
        if (model_->IsTrackSelected(row)) {
          model_->OnTrackRowDoubleClick(row);
          Invalidate();
          return true;
        }
      }
      // With nothing selected, Enter is not taken and stays available to the window.
      return false;
    default:
      return false;
  }
  // A scroll key at the end of its range repaints nothing but still counts as taken.
  if (top != pane.topTrackRow) {
    pane.topTrackRow = top;
    pane.InvalidatePaintCache("key.track");
    Invalidate();
  }
  return true;
}

// True means that the id belongs to the panes, even when the timer found nothing left to do.
bool ListPaneView::OnTimer(uint64_t id) {
  if (id == kTimerTypeAhead) {
    if (system_ && window_ && system_->IsWindow(window_)) {
      // The timer is stopped first and set again only if the model returns a positive delay, so
      // each firing decides whether another follows.
      system_->KillTimer(window_, kTimerTypeAhead);
      const uint64_t again = model_ ? model_->OnTypeAheadTimer() : 0;
      if (again > 0) system_->SetTimer(window_, kTimerTypeAhead, static_cast<uint32_t>(again));
    }
    Invalidate();
    return true;
  }
  if (id == kTimerRowDrag) {
    if (panes_.main.OnDragArmTimer(system_)) Invalidate();
    return true;
  }
  if (id == kTimerHeaderTip) {
    ListPaneState& pane = panes_.main;
    // The timer is stopped on the window it was set on, which makes it fire once per wait. The
    // flags are then checked again, since a tip that was cancelled or is already showing must not
    // be opened.
    if (system_ && pane.headerTipTimerWindow && system_->IsWindow(pane.headerTipTimerWindow))
      system_->KillTimer(pane.headerTipTimerWindow, kTimerHeaderTip);
    if (pane.headerTipPending && !pane.headerTipShown && pane.headerTipKind != 0) {
      ShowHeaderTip();
    }
    return true;
  }
  return false;
}

// Moves the list by the least amount that shows the row. With top 10 and 20 visible rows, row 35
// gives top 35 - 20 + 1 = 16, row 4 gives top 4, and row 15 changes nothing. It drops the paint
// cache but requests no frame, so the caller has to ask for one.
void ListPaneView::ScrollTrackRowIntoView(int32_t row) {
  ListPaneState& pane = panes_.main;
  const int32_t visible = std::max(1, pane.trackVisibleRows);
  int32_t top = pane.topTrackRow;
  if (row < top) top = row;
  if (row >= top + visible) top = row - visible + 1;
  if (top == pane.topTrackRow) return;
  pane.topTrackRow = std::max(0, top);
  pane.InvalidatePaintCache("keys.scroll");
}

bool ListPaneView::IsOverPanes(int32_t x, int32_t y, SkinRuntime& skin, const RectMapFn& map) {
  return panes_.main.IsOverPaneControl(x, y, Context(skin, map));
}

// Also the first step of Attach and Detach. It drops the queue's mark and both panes' presses
// without performing a drop, and can be called when nothing is under way.
void ListPaneView::Cancel() {
  panes_.queue.CancelMarquee(system_);
  panes_.queue.crossDragInsertRow = -1;
  queuePress_ = false;
  panes_.main.CancelMarquee(system_);
  panes_.main.scrollDrag = 0;
  panes_.main.splitDrag = false;
  if (captured_ && system_) system_->ReleaseCapture();
  captured_ = false;
  HideHeaderTip();
}

// ---- Header tips ----

void ListPaneView::UpdateHeaderTip(int32_t x, int32_t y, SkinRuntime& skin, const RectMapFn& map) {
  ListPaneState& pane = panes_.main;
  const int32_t kind = pane.HeaderTipKindAt(x, y, skin, map);
  if (!system_ || !window_ || !system_->IsWindow(window_) || !pane.enabled || kind == kTipNone) {
    HideHeaderTip();
    return;
  }
  const zwin::Point cursor = system_->CursorPos();
  if (pane.headerTipPending && pane.headerTipKind == kind && pane.headerTipTimerWindow == window_) {
    // The distance is measured from the stored point, which is not updated here, so slow drift
    // adds up: two moves of 4 pixels the same way make 8, which exceeds 6 and restarts the delay.
    if (std::abs(cursor.x - pane.lastCursorPoint.x) <= kTipStillPx &&
        std::abs(cursor.y - pane.lastCursorPoint.y) <= kTipStillPx) {
      if (pane.headerTipShown && system_->IsWindow(pane.headerTipWindow)) {
        zwin::ScreenRect r;
        if (system_->GetRect(pane.headerTipWindow, &r)) {
          const int32_t w = r.right - r.left, h = r.bottom - r.top;
          const int32_t nx = cursor.x + kTipOffset.x, ny = cursor.y + kTipOffset.y;
          system_->SetRect(pane.headerTipWindow, {nx, ny, nx + w, ny + h});
        }
      }
      return;
    }
    // The kind is unchanged, so the wait stays pending; only the reference point moves, the
    // visible tip goes away and the timer runs again in full.
    pane.lastCursorPoint = {cursor.x, cursor.y};
    if (pane.headerTipShown && system_->IsWindow(pane.headerTipWindow))
      system_->Show(pane.headerTipWindow, zwin::ShowCommand::Hide);
    pane.headerTipShown = false;
    system_->KillTimer(window_, kTimerHeaderTip);
  } else {
    HideHeaderTip();
    pane.lastCursorPoint = {cursor.x, cursor.y};
    pane.headerTipTimerWindow = window_;
    pane.headerTipPending = true;
    pane.headerTipShown = false;
    pane.headerTipKind = kind;
  }
  system_->SetTimer(window_, kTimerHeaderTip, kTipDelayMs);
}

// Creates the tip window on first use and reuses it afterwards, then sizes it to the text, places
// it near the cursor and shows it. Called from the header-tip timer once the pointer has rested on
// one kind.
void ListPaneView::ShowHeaderTip() {
  ListPaneState& pane = panes_.main;
  const char* key = TipKey(pane.headerTipKind);
  if (!system_ || !key) return;
  // A handle whose window no longer exists is dropped, so that a new window is created below.
  if (pane.headerTipWindow && !system_->IsWindow(pane.headerTipWindow)) pane.headerTipWindow = 0;
  const bool wrap = pane.headerTipKind == kTipSlowProbe;
  if (!pane.headerTipWindow) {
    system_->RegisterClass({kTipClass, false});
    tipHandler_ = std::make_shared<DockDetachTipWindow>(*system_);
    tipHandler_->SetTextPainter([wrap](uint8_t* bgra, int32_t width, int32_t height, int32_t stride,
                                       const std::u16string& text, int32_t x, int32_t y, int32_t w,
                                       int32_t h, uint32_t rgb) {
      PaintTipText(bgra, width, height, stride, text, x, y, w, h, rgb, wrap);
    });
    zwin::WindowParams params;
    params.className = kTipClass;
    params.kind = zwin::WindowKind::Tip;
    params.rect = {0, 0, kTipFallbackW, kTipFallbackH};
    params.opaqueColor = DockDetachTipWindow::kBackground;
    pane.headerTipWindow = system_->Create(params, tipHandler_);
    if (!pane.headerTipWindow) return;
  }
  pane.headerTipText = Localize(key);
  tipHandler_->SetText(pane.headerTipText);
  // Set on every show because the painter holds its own copy of wrap, and a reused window may last
  // have shown a tip of the other layout.
  tipHandler_->SetTextPainter([wrap](uint8_t* bgra, int32_t width, int32_t height, int32_t stride,
                                     const std::u16string& text, int32_t x, int32_t y, int32_t w,
                                     int32_t h, uint32_t rgb) {
    PaintTipText(bgra, width, height, stride, text, x, y, w, h, rgb, wrap);
  });
  const ztext::FontSpec font = CreateSkinFont(kTipFontPx, u"", 400);
  int32_t w = kTipFallbackW, h = kTipFallbackH;
  if (wrap) {
    const int32_t textH =
        MeasureTextHeight(font, pane.headerTipText, kTipWrapWidth, DT_WORDBREAK | DT_NOPREFIX);
    const int32_t textW = std::min(kTipWrapWidth, MeasureTextWidth(font, pane.headerTipText));
    // The text width is capped at 280, so a wrapped tip is between 160 and 294 pixels wide: 100
    // pixels of text gives 114, raised to 160. A measured height of 40 gives 50, while one under
    // 18 falls back to 28.
    w = std::max(kTipMinWrappedWidth, textW + kTipPadX);
    h = textH >= kTipMinTextH ? textH + kTipPadY : kTipFallbackH;
  } else {
    const int32_t textW = MeasureTextWidth(font, pane.headerTipText);
    w = textW >= 1 ? textW + kTipPadX : 94;
    // This is 13 + 5 + 10 = 28 pixels, the same as the fallback height.
    h = kTipFontPx + 5 + kTipPadY;
  }
  const zwin::Point cursor = system_->CursorPos();
  int32_t x = cursor.x + kTipOffset.x, y = cursor.y + kTipOffset.y;
  const std::vector<zwin::MonitorInfo>& monitors = system_->Monitors();
  // A one-pixel rectangle at the cursor selects the monitor. With a negative index the tip keeps
  // its plain offset position.
  const int index = NearestMonitorIndex(monitors, {cursor.x, cursor.y, cursor.x + 1, cursor.y + 1});
  if (index >= 0) {
    const zwin::ScreenRect& work = monitors[static_cast<size_t>(index)].work;
    if (x + w > work.right) x = work.right - w;
    // A tip that would cross the bottom goes above the cursor instead of being pushed up over it.
    // With a work area ending at 1040, a cursor at 1020 and a height of 28, the first y is 1038,
    // which ends at 1066, so y becomes 1020 - 28 - 8 = 984.
    if (y + h > work.bottom) y = cursor.y - h - kTipAboveGap;
    // Applied last, so a tip larger than the work area keeps its left and top edges visible.
    x = std::max(x, work.left);
    y = std::max(y, work.top);
  }
  system_->SetRect(pane.headerTipWindow, {x, y, x + w, y + h});
  // Shown without activation, so keyboard focus stays with the window in use.
  system_->Show(pane.headerTipWindow, zwin::ShowCommand::ShowNoActivate);
  system_->Invalidate(pane.headerTipWindow);
  system_->RedrawNow(pane.headerTipWindow);
  pane.headerTipShown = true;
}

// The window is hidden rather than destroyed, so the next tip can reuse it. The timer is stopped
// through headerTipTimerWindow, the window it was set on, and clearing the pending flag and the
// kind makes a timer event that still arrives do nothing.
void ListPaneView::HideHeaderTip() {
  ListPaneState& pane = panes_.main;
  if (system_ && pane.headerTipTimerWindow && system_->IsWindow(pane.headerTipTimerWindow))
    system_->KillTimer(pane.headerTipTimerWindow, kTimerHeaderTip);
  pane.headerTipPending = false;
  pane.headerTipKind = 0;
  if (pane.headerTipShown && system_ && pane.headerTipWindow &&
      system_->IsWindow(pane.headerTipWindow))
    system_->Show(pane.headerTipWindow, zwin::ShowCommand::Hide);
  pane.headerTipShown = false;
}
