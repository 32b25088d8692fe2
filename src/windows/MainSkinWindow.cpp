/*
 * Runs the player's main window: sizes it from the loaded skin, turns window events into calls on
 * the host, and takes everything down at the end. Sizes flow from ComputeDesignSize through
 * ApplyDesignSize, or from a resize, into clientWidth_ and clientHeight_, and LayoutRoles follows
 * each such change. Input goes to the pane hooks or the window's own controls, and application and
 * transport commands go to the host. A close only raises closeRequested_; AfterMessage, called as
 * a handler ends, does the destroy, so a handler can still use the window after asking for it.
 * Once destroying_ is set, the event handlers turn new events away.
 */
#include "windows/MainSkinWindow.h"

#include <algorithm>

#include "foundation/AppMessages.h"
#include "foundation/RuntimeLog.h"
#include "platform/window/VirtualKeys.h"
#include "render/RenderBackendManager.h"
#include "skin/SkinSet.h"
#include "skin/UiScale.h"
#include "windows/FramePacer.h"
#include "windows/MainWindowHost.h"

namespace {

// The right and bottom edges are outside, so two controls that touch never both claim a point: a
// rectangle from 10 to 20 takes x = 19 but not 20. An empty rectangle stands for an absent control
// and is never hit.
bool Inside(const RenderRect& r, zwin::Point p) {
  return !r.IsEmpty() && p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

}  // namespace

MainSkinWindow::MainSkinWindow(zwin::WindowSystem& system, MainWindowHost& host)
    : system_(system), host_(host) {
  // The default presenter, which SetPresentFn can replace. It looks the window up by handle at
  // each frame, so a window that is already gone gives false, and the shared pointer keeps a found
  // one alive during the present.
  present_ = [this](zwin::WindowHandle w, WindowRenderScene& scene, bool immediate) {
    const std::shared_ptr<zwin::Window> target = system_.Find(w);
    return target && RenderBackendManager::Instance().Present(target, scene, immediate);
  };
}

// The window system holds the handler without owning it: a window still alive goes first.
MainSkinWindow::~MainSkinWindow() {
  // After an ordinary close OnDestroy has already set hwnd_ to 0, so this acts only when the
  // object goes away with its window still open.
  if (hwnd_ && system_.IsWindow(hwnd_)) system_.Destroy(hwnd_);
}

bool MainSkinWindow::StylesheetSkin() const {
  const SkinSet* skin = host_.Skin();
  return skin && skin->package.loaded;
}

// Asks the skin kinds in a fixed order: stylesheet package, photo background, atlas. A loaded
// package ends the search even when its window visual is missing or lacks a positive size, and the
// 550 by 186 default then stays.
void MainSkinWindow::ComputeDesignSize() {
  SkinSet* skin = host_.Skin();
  designWidth_ = kDefaultDesignWidth;
  designHeight_ = kDefaultDesignHeight;
  if (!skin) return;
  if (skin->package.loaded) {
    if (const SkinRoleVisual* v = skin->package.FindVisual("main.window")) {
      if (v->width > 0 && v->height > 0) {
        designWidth_ = v->width;
        designHeight_ = v->height;
      }
    }
    return;
  }
  if (skin->photo.HasMainBackground()) {
    designWidth_ = skin->photo.mainBackground.width;
    designHeight_ = skin->photo.mainBackground.height;
    return;
  }
  // A scale below 2 counts as 1, so zero or a negative value cannot shrink the default. The scale
  // applies only to the fallback: an atlas at scale 2 without a background frame gives 1100 by
  // 372, while an existing frame is taken at its own size.
  const int32_t scale = skin->atlas.scale < 2 ? 1 : skin->atlas.scale;
  const AtlasFrame bg = skin->atlas.FindFrameExact("main/bg");
  designWidth_ = bg.w > 0 ? bg.w : kDefaultDesignWidth * scale;
  designHeight_ = bg.h >= 1 ? bg.h : kDefaultDesignHeight * scale;
}

bool MainSkinWindow::Create(zwin::ShowCommand show) {
  // The layer has no class styles beyond double clicks; the class icon comes with the window.
  system_.RegisterClass({kClassName, true});
  ComputeDesignSize();
  dpi_ = 96;
  const int32_t w = ScaleForWindow(designWidth_, 0);
  const int32_t h = ScaleForWindow(designHeight_, 0);
  // Starts as the window's own size, so if the monitor query leaves it unset the centring below
  // comes out at 0, 0.
  zwin::ScreenRect work{0, 0, w, h};
  system_.MonitorWorkRect(system_.PrimaryMonitor(), &work);
  zwin::WindowParams params;
  params.className = kClassName;
  params.kind = zwin::WindowKind::TopLevel;
  params.title = kCaption;
  params.mapWithFirstFrame = true;  // never shown empty
  // A 550 pixel window in a work area from 0 to 1920 starts at 685. The lower bound of 0 keeps a
  // window larger than the work area at its top left corner instead of starting beyond it.
  params.rect.left = work.left + std::max(0, ((work.right - work.left) - w) / 2);
  params.rect.top = work.top + std::max(0, ((work.bottom - work.top) - h) / 2);
  params.rect.right = params.rect.left + w;
  params.rect.bottom = params.rect.top + h;
  if (const SkinSet* skin = host_.Skin(); skin && skin->package.loaded) {
    // Where the screen cannot show transparency the frames sit on the window visual's colour
    // (skin colours are 0x00BBGGRR).
    if (const SkinRoleVisual* v = skin->package.FindVisual("main.window"); v && v->hasColor) {
      // Swaps the red and blue bytes and leaves green in place: 0x00112233 becomes 0x332211.
      const uint32_t c = v->color;
      params.opaqueColor = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    }
  }
  // The per-integrity message filter, DWM attributes, taskbar progress and the shell's
  // application identity have no counterpart here: drops and hand-overs arrive through the
  // layer, and the window's class names the application.
  const zwin::WindowHandle created =
      system_.Create(params, std::shared_ptr<zwin::WindowHandler>(std::shared_ptr<void>(), this));
  if (created == 0) return false;
  hwnd_ = created;
  SetMainWindowForScale(hwnd_);
  dpi_ = 96;
  ApplyDesignSize();
  Relayout();
  system_.Show(hwnd_, show);
  Invalidate();
  // The fallback for a window that is never reported as mapped: when this fires first, OnTimer
  // calls OnMapped itself, so the host's start cannot wait forever. If the mapping was already
  // reported, mapped_ makes the timer do nothing.
  system_.SetTimer(hwnd_, kTimerMainMapWait, kMainMapWaitMs);
  // Posted, so it is handled only after Create has finished the size, layout and show. Handle has
  // no case for it and passes it to the host through its default branch.
  system_.Post(hwnd_, WM_APP_DEFERRED_STARTUP, 0, 0);
  return true;
}

void MainSkinWindow::Invalidate() {
  if (hwnd_) system_.Invalidate(hwnd_);
}

// Keeps the last good size while the window is minimised, when the query fails, or when it reports
// nothing positive, so the layout never works from an empty client area.
void MainSkinWindow::UpdateClientSize() {
  if (!hwnd_ || minimised_ || system_.IsMinimized(hwnd_)) return;
  int32_t w = 0;
  int32_t h = 0;
  if (!system_.GetClientSize(hwnd_, &w, &h) || w <= 0 || h <= 0) return;
  clientWidth_ = w;
  clientHeight_ = h;
}

// A size the user chose wins over the skin's design size. The top left corner stays where it is,
// so a change of size moves only the right and bottom edges.
void MainSkinWindow::ApplyDesignSize() {
  if (!hwnd_ || designWidth_ <= 0 || designHeight_ <= 0) return;
  int32_t w = 0;
  int32_t h = 0;
  if (userResized_) {
    w = std::max(clientWidth_, 1);
    h = std::max(clientHeight_, 1);
  } else {
    w = ScaleForWindow(designWidth_, hwnd_);
    h = ScaleForWindow(designHeight_, hwnd_);
  }
  zwin::ScreenRect r;
  if (system_.GetPlacedRect(hwnd_, &r))
    system_.SetRect(hwnd_, {r.left, r.top, r.left + w, r.top + h});
  // Reads the size back from the window system instead of trusting w and h, and must come before
  // LayoutRoles so that the layout sees the new size.
  UpdateClientSize();
  LayoutRoles();
}

// Takes over the new skin's design size but resizes the window only if the user has not resized
// it; otherwise the controls are laid out again in the present size.
void MainSkinWindow::ReapplySkin() {
  if (!hwnd_) return;
  ComputeDesignSize();
  dpi_ = 96;
  if (!userResized_) {
    ApplyDesignSize();
  } else {
    UpdateClientSize();
    LayoutRoles();
    Invalidate();
  }
}

// The skin's minimum can raise the design size but not lower it: with a design width of 550, a
// minWidth of 400 gives 550 and one of 700 gives 700. The results are not scaled for the window,
// and either pointer may be null.
void MainSkinWindow::GetMinSize(int32_t* width, int32_t* height) const {
  int32_t w = std::max(designWidth_, 1);
  int32_t h = std::max(designHeight_, 1);
  if (SkinSet* skin = host_.Skin(); skin && skin->package.loaded) {
    if (const SkinRoleVisual* v = skin->package.FindVisual("main.window")) {
      if (v->minWidth > 0) w = std::max(w, v->minWidth);
      if (v->minHeight > 0) h = std::max(h, v->minHeight);
    }
  }
  if (width) *width = w;
  if (height) *height = h;
}

// The window visual decides first: 1 forbids resizing, 2 allows it, and other values leave it to
// the package. There "main" is asked first; if it says no, embedded panes hand the decision to
// "playlist", and "lyrics" counts only without them and with lyricsLayout 1.
bool MainSkinWindow::IsResizable() const {
  SkinSet* skin = host_.Skin();
  if (!skin || !skin->package.loaded) return false;
  const SkinPackage& package = skin->package;
  if (const SkinRoleVisual* v = package.FindVisual("main.window")) {
    if (v->resizable == 1) return false;
    if (v->resizable == 2) return true;
  }
  if (package.IsWindowResizable("main")) return true;
  if (package.embeddedPanes) return package.IsWindowResizable("playlist");
  if (package.lyricsLayout == 1) return package.IsWindowResizable("lyrics");
  return false;
}

void MainSkinWindow::ToggleMaximize() {
  if (!hwnd_) return;
  if (maximised_) {
    // SetSizeFlags can set maximised_ with no rectangle stored. An empty restoreRect_ is then not
    // applied, and only the flag is dropped.
    if (restoreRect_.right > restoreRect_.left && restoreRect_.bottom > restoreRect_.top)
      system_.SetRect(hwnd_, restoreRect_);
    maximised_ = false;
  } else {
    // Must be taken before the window is stretched over the work area, or there would be nothing
    // to go back to.
    system_.GetPlacedRect(hwnd_, &restoreRect_);
    zwin::ScreenRect work;
    if (system_.MonitorWorkRect(system_.MonitorOfWindow(hwnd_), &work))
      system_.SetRect(hwnd_, work);
    maximised_ = true;
  }
  // Set in both directions, so a later skin or display change keeps the present size instead of
  // snapping back to the design size.
  userResized_ = true;
  UpdateClientSize();
  LayoutRoles();
  Invalidate();
}

// Only the position of the suggested rectangle is used; the size is the user's own or the scaled
// design size. With null, which is what the callers here pass, the window keeps its place.
void MainSkinWindow::OnDpiChanged(const zwin::ScreenRect* suggested) {
  dpi_ = 96;
  if (!hwnd_) return;
  zwin::ScreenRect current;
  system_.GetPlacedRect(hwnd_, &current);
  int32_t w = 0;
  int32_t h = 0;
  if (userResized_) {
    w = std::max(current.right - current.left, 1);
    h = std::max(current.bottom - current.top, 1);
  } else {
    w = ScaleForWindow(designWidth_, hwnd_);
    h = ScaleForWindow(designHeight_, hwnd_);
  }
  const int32_t left = suggested ? suggested->left : current.left;
  const int32_t top = suggested ? suggested->top : current.top;
  system_.SetRect(hwnd_, {left, top, left + w, top + h});
  UpdateClientSize();
  LayoutRoles();
  Invalidate();
}

// Leaves minimised_ alone: OnSized sets it when the change arrives and reports it as well, so the
// host may hear of one minimise twice.
void MainSkinWindow::Minimize() {
  if (!hwnd_) return;
  system_.Show(hwnd_, zwin::ShowCommand::Minimize);
  host_.OnMainWindowMinimized(true);
}

void MainSkinWindow::PostExit() {
  if (hwnd_) system_.Post(hwnd_, WM_APP_EXIT, 0, 0);
}

// ---- dispatch

void MainSkinWindow::RequestClose() {
  // The session is saved at once, while the window and its state still exist; the destroy itself
  // waits for AfterMessage.
  closeRequested_ = true;
  host_.SaveSession();
}

void MainSkinWindow::AfterMessage() {
  if (!closeRequested_) return;
  // The request is cleared and destroying_ raised before Destroy, because events that arrive
  // during it come back into this object and must neither start a second destroy nor be handled.
  closeRequested_ = false;
  if (hwnd_ && system_.IsWindow(hwnd_) && !destroying_) {
    destroying_ = true;
    system_.Destroy(hwnd_);
  }
}

int64_t MainSkinWindow::Handle(uint32_t message, uint64_t wParam, int64_t lParam) {
  if (destroying_) return 0;
  switch (message) {
    case WM_APP_SKIN_RELAYOUT:
      ReapplySkin();
      Invalidate();
      return 0;
    case WM_APP_EXIT:
      RequestClose();
      return 0;
    case WM_APP_SMTC_BUTTON:
      // Play and pause are separate here, so a repeated press does nothing, unlike the space bar
      // in OnKey, which toggles.
      switch (wParam) {
        case 0:
          if (host_.Playback().state != 1) host_.Play();
          break;
        case 1:
          if (host_.Playback().state == 1) {
            host_.Pause();
            host_.RefreshPlaybackUi();
          }
          break;
        case 2:
          host_.StopPlayback();
          break;
        case 3:
          // The next button follows the same path as a track that ran out. The queue index is read
          // only after the advance succeeded, and when it fails nothing is started.
          if (host_.AdvanceAtTrackEnd()) host_.PlayAtIndex(host_.QueueIndex(), 1);
          break;
        case 4:
          host_.PlayPrevious();
          break;
        default:
          break;
      }
      return 0;
    case WM_APP_SMTC_SEEK:
      // The position arrives in milliseconds and the host takes seconds: 93500 becomes 93.5.
      // Without an open track the request is dropped.
      if (host_.Playback().open && host_.Seek(static_cast<double>(wParam) / 1000.0))
        host_.RefreshPlaybackUi();
      return 0;
    case WM_APP_LYRICS_READY:
      // New lyrics: the scroll jumps to the new line at the next step.
      ForgetLyricsScrollLine(lyricsScroll_);
      lyricsView_ = LyricsViewState{};
      Invalidate();
      host_.OnLyricsReady();  // --- satellites: the lyrics window follows
      return 0;
    case WM_APP_COVER_READY:
      // One 64-bit value travels in two parts, with lParam as the upper half: wParam 5 and lParam
      // 1 give 0x100000005. The window repaints only if the host accepts it.
      if (host_.AcceptCoverReady(wParam | (static_cast<uint64_t>(lParam) << 32))) Invalidate();
      return 0;
    case WM_APP_LIBRARY_CHANGED:
      host_.OnLibraryChanged();
      Invalidate();
      return 0;
    case WM_APP_SELECT_PLAYING_ROW:
    case WM_APP_LIBRARY_PROGRESS:
    case WM_APP_DURATION_PROBE_STATE:
    case WM_APP_BROWSE_DURATION_READY:
      Invalidate();
      return 0;
    case WM_APP_TRACK_DISPLAYS_READY:
      host_.OnTrackDisplaysReady();
      Invalidate();
      return 0;
    case WM_APP_DISPLAY_CHANGED:
      OnDpiChanged(nullptr);
      return 0;
    case WM_APP_SMTC_REFRESH:  // --- entry
      host_.UpdateSmtc(wParam != 0);
      return 0;
    case kCmdTrayShow:  // posted as a message when paths arrive while hidden
      if (hwnd_) system_.Show(hwnd_, zwin::ShowCommand::Restore);
      return 0;
    default:
      // The playback handler sees only what the first one declined, so a message is never handled
      // by both.
      if (!host_.HandleAppMessage(message, wParam, lParam))    // --- session
        host_.HandlePlaybackMessage(message, wParam, lParam);  // --- playback
      return 0;
  }
}

void MainSkinWindow::OnCreate(zwin::WindowHandle w) {
  // Also set here, so that callbacks arriving before Create has stored the handle already find it.
  hwnd_ = w;
  system_.SetTimer(w, kTimerMainTick, kFastTick);
  // Has to agree with the period just armed, since TickPeriodMs reports 33 or 200 ms from this
  // flag.
  continuous_ = true;
  RefreshVolume();
  // The dark-mode theme ordinals and DWM attributes have no counterpart: the skin draws the
  // whole window.
}

void MainSkinWindow::OnPaint(zwin::WindowHandle w, zwin::PaintCause cause) {
  if (destroying_ || w != hwnd_) return;
  // Only a paint the window asked for may come from the kept scene.
  if (cause != zwin::PaintCause::Invalidated) kept_.valid = false;
  ++handlerDepth_;
  // The client size is 0 until it is first measured, so the frame is built at no less than 1 by 1.
  PaintCssGpuFrame(std::max(clientWidth_, 1), std::max(clientHeight_, 1));
  --handlerDepth_;
  AfterMessage();
}

int64_t MainSkinWindow::OnMessage(zwin::WindowHandle, uint32_t message, uint64_t wParam,
                                  int64_t lParam) {
  const int64_t result = Handle(message, wParam, lParam);
  AfterMessage();
  return result;
}

void MainSkinWindow::OnTimer(zwin::WindowHandle w, uint64_t id) {
  if (destroying_) return;
  // --- panes
  if (paneInput_.timer && paneInput_.timer(id)) {
    AfterMessage();
    return;
  }
  if (id == kTimerMainTick) {
    OnTick();
  } else if (id == kTimerMarqueeWake) {
    OnMarqueeWake();
  } else if (id == kTimerOpenHandedPaths) {
    // Killed before the work starts, which makes the timer one-shot; the other timers below that
    // kill themselves follow the same pattern.
    system_.KillTimer(w, kTimerOpenHandedPaths);
    std::vector<std::u16string> paths = host_.TakeHandedPaths();
    if (!paths.empty()) {
      const int32_t index = host_.OpenFiles(paths);
      if (index >= 0) host_.PlayAtIndex(index, 1);
      // A hidden window is shown through a posted kCmdTrayShow, which Handle turns into a restore
      // after this timer event is over.
      if (system_.IsVisible(w)) {
        system_.Show(w, zwin::ShowCommand::Restore);
      } else {
        system_.Post(w, kCmdTrayShow, 0, 0);
      }
    }
  } else if (id == kTimerMainMapWait) {
    system_.KillTimer(w, kTimerMainMapWait);
    if (!mapped_) {
      RuntimeLog::Instance().WriteLine("the main window was not mapped in time: the start goes on");
      OnMapped(w);
    }
  } else if (id == kTimerDeferredRepaint) {
    system_.KillTimer(w, kTimerDeferredRepaint);
    Invalidate();
  } else if (id == kTimerPlayModeTip) {
    system_.KillTimer(w, kTimerPlayModeTip);
    // The tip may have been disarmed after the timer was set, and the shown flag keeps one arming
    // from showing it twice. The lyrics tip below also needs a button index, where -1 means none.
    if (playModeTipArmed_ && !playModeTipShown_) {
      ShowPlayModeTip();
      playModeTipShown_ = true;
    }
  } else if (id == kTimerLyricsEmbed) {
    system_.KillTimer(w, kTimerLyricsEmbed);
    host_.EmbedLyricsIntoTags();
  } else if (id == kTimerLyricsOffsetTip) {
    system_.KillTimer(w, kTimerLyricsOffsetTip);
    if (lyricsTipArmed_ && !lyricsTipShown_ && lyricsTipIndex_ >= 0) {
      ShowLyricsOffsetTip();
      lyricsTipShown_ = true;
    }
  }
  AfterMessage();
}

void MainSkinWindow::OnMapped(zwin::WindowHandle w) {
  // Both the window layer and the wait timer can lead here; mapped_ lets only the first of them
  // tell the host.
  if (destroying_ || w != hwnd_ || mapped_) return;
  mapped_ = true;
  system_.KillTimer(w, kTimerMainMapWait);
  host_.OnMainWindowMapped();  // --- session: the saved playback resumes once it shows
  AfterMessage();
}

void MainSkinWindow::OnMouse(zwin::WindowHandle w, const zwin::MouseEvent& e) {
  if (destroying_ || w != hwnd_) return;
  // --- panes: presses reach the panes after the edges and separators (OnLButtonDown); moves,
  // releases, the wheel and leaving reach them first and stay theirs while they hold a press.
  paneEvent_ = e;
  // While the window follows the pointer the panes are passed over, so the drag itself receives
  // its moves and its release.
  if (e.kind != zwin::MouseKind::Down && e.kind != zwin::MouseKind::DoubleClick && !moving_ &&
      paneInput_.mouse && paneInput_.mouse(e)) {
    AfterMessage();
    return;
  }
  ++handlerDepth_;
  const int32_t x = e.client.x;
  const int32_t y = e.client.y;
  switch (e.kind) {
    case zwin::MouseKind::Down:
      if (e.button == zwin::MouseButton::Left) OnLButtonDown(x, y);
      break;
    case zwin::MouseKind::Up:
      if (e.button == zwin::MouseButton::Left) OnLButtonUp(x, y);
      if (e.button == zwin::MouseButton::Right) OnRButtonUp(x, y);
      break;
    case zwin::MouseKind::Move:
      OnMouseMove(x, y);
      break;
    case zwin::MouseKind::Leave:
      OnMouseLeave();
      break;
    case zwin::MouseKind::DoubleClick:
      // A double click on the title maximises only where the skin has a maximise button and the
      // window is resizable. Any other left double click counts as a second press, so quick clicks
      // on a button are not lost.
      if (e.button == zwin::MouseButton::Left && Inside(rects_.title, e.client) &&
          !rects_.max.IsEmpty() && IsResizable()) {
        ToggleMaximize();
      } else if (e.button == zwin::MouseButton::Left) {
        OnLButtonDown(x, y);
      }
      break;
    default:
      break;
  }
  --handlerDepth_;
  AfterMessage();
}

void MainSkinWindow::OnKey(zwin::WindowHandle, const zwin::KeyEvent& e) {
  if (destroying_ || !e.down) return;
  // --- panes
  if (paneInput_.key && paneInput_.key(e)) {
    AfterMessage();
    return;
  }
  // Reached only if the panes left the key alone, so a space typed into a list does not also
  // toggle playback.
  if (e.virtualKey == zwin::kVkSpace) {
    if (host_.Playback().state == 1) {
      host_.Pause();
      host_.RefreshPlaybackUi();
    } else {
      host_.Play();
    }
  }
  AfterMessage();
}

void MainSkinWindow::OnTextInput(zwin::WindowHandle, const zwin::TextInputEvent& e) {
  // Text still being composed is not final, so the panes get only what was committed.
  if (destroying_ || e.composing) return;
  if (paneInput_.text && paneInput_.text(e)) AfterMessage();
}

void MainSkinWindow::OnDrop(zwin::WindowHandle, const zwin::DropEvent& e) {
  if (destroying_) return;
  OnDropFiles(e);
  AfterMessage();
}

// The order matters: each step sees only the commands that those before it declined, so the host
// can even take kCmdExit or kCmdTrayShow for itself.
void MainSkinWindow::OnCommand(zwin::WindowHandle w, uint32_t command) {
  if (destroying_) return;
  // --- entry: the application's own commands (the accelerators among them).
  if (host_.HandleAppCommand(command)) {
    AfterMessage();
    return;
  }
  if (command == kCmdExit) {
    RequestClose();
  } else if (command == kCmdTrayShow) {
    system_.Show(w, zwin::ShowCommand::Restore);
  } else if (host_.RunTransportCommand(command)) {  // --- playback
    Invalidate();
  } else {
    host_.RunMainCommand(command);  // --- menus: every other command goes through the routing
  }
  AfterMessage();
}

void MainSkinWindow::OnRectChanged(zwin::WindowHandle w, const zwin::ScreenRect&) {
  if (destroying_) return;
  // Taken before OnSized overwrites them. A mere move leaves the size equal and does not disturb
  // the satellites, and an old width of 0 marks the first sizing, which is no resize for them.
  const int32_t oldWidth = clientWidth_;    // --- satellites
  const int32_t oldHeight = clientHeight_;  // --- satellites
  OnSized();
  if (system_.IsVisible(w)) Invalidate();
  // --- satellites: the docked satellites follow a size change.
  if (!minimised_ && (clientWidth_ != oldWidth || clientHeight_ != oldHeight) && oldWidth > 0)
    host_.OnMainWindowResized();
}

// The host hears only of changes between minimised and not. While minimised nothing is measured or
// laid out, so the earlier layout is still there on restore.
void MainSkinWindow::OnSized() {
  const bool wasMinimised = minimised_;
  minimised_ = hwnd_ && system_.IsMinimized(hwnd_);
  if (minimised_ != wasMinimised) host_.OnMainWindowMinimized(minimised_);
  if (minimised_) return;
  UpdateClientSize();
  LayoutRoles();
}

void MainSkinWindow::OnMonitorChanged(zwin::WindowHandle) {
  if (!destroying_) OnDpiChanged(nullptr);
}

void MainSkinWindow::OnDisplayChanged(zwin::WindowHandle w) {
  // Posted, so the resize runs from Handle as a message of its own and not inside this
  // notification.
  if (!destroying_) system_.Post(w, WM_APP_DISPLAY_CHANGED, 0, 0);
}

bool MainSkinWindow::OnCloseRequest(zwin::WindowHandle) {
  if (destroying_) return false;
  RequestClose();
  AfterMessage();
  return false;  // AfterMessage destroyed it, once
}

void MainSkinWindow::OnDestroy(zwin::WindowHandle w) {
  HidePlayModeTip();
  HideLyricsOffsetTip();
  tip_.Destroy();
  coverFade_.Reset();
  // The surface belongs to this window, so it is dropped while the window can still be looked up
  // by its handle.
  if (auto target = system_.Find(w)) RenderBackendManager::Instance().DropSurface(target.get());
  for (uint64_t id : {kTimerMainTick, kTimerOpenHandedPaths, kTimerDeferredRepaint,
                      kTimerPlayModeTip, kTimerLyricsOffsetTip, kTimerHeaderTip, kTimerRowDrag,
                      kTimerLyricsEmbed, kTimerMarqueeWake})
    system_.KillTimer(w, id);
  // Taskbar progress and the shell's relaunch properties have no counterpart to clear.
  host_.Shutdown();
  // Cleared only if the registration is still this window's, so another window's entry is left
  // alone.
  if (MainWindowForScale() == w) SetMainWindowForScale(0);
  // Stays valid until the host has shut down; from here on Invalidate, PostExit and the destructor
  // find no window and do nothing.
  hwnd_ = 0;
  system_.Quit(0);
}
