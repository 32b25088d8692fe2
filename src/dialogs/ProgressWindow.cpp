/*
 * Runs a modal progress window for a caller that does its work on the same thread. The caller
 * calls Create, then alternates Update with PumpMessages until the work ends or the pump returns
 * false, and finishes with Close. Window events reach the object through Handler, and whatever
 * changes the look only asks for a repaint, which Paint answers from a kept canvas. Cancel just
 * sets a flag and hides the window; the disabled windows stay disabled until Close. Open progress
 * windows form a chain from g_active through outer_, so a nested one gives the place back when it
 * closes.
 */
#include "dialogs/ProgressWindow.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "dialogs/DialogCanvas.h"
#include "dialogs/DialogStyle.h"
#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "platform/text/TextFlags.h"
#include "platform/window/VirtualKeys.h"
#include "platform/window/WindowHandler.h"
#include "platform/window/WindowSystem.h"

namespace {

constexpr uint64_t kMarqueeTimer = 1;
constexpr int32_t kStatusY = kDialogCaptionHeight + 14;
constexpr int32_t kStatusHeight = 22;
constexpr int32_t kBarY = kDialogCaptionHeight + 42;
constexpr int32_t kBarHeight = 16;
constexpr int32_t kButtonWidth = 88;
constexpr int32_t kButtonHeight = 28;
constexpr int32_t kButtonBottomGap = 12;
// A quarter of the bar's inner width: of 386 pixels the segment takes 96. At 8 pixels each 30 ms
// it crosses in about 1.8 seconds.
constexpr int32_t kMarqueeSegmentPercent = 25;
constexpr int32_t kMarqueeStep = 8;
constexpr int kBarTrackTint = 24;

// Head of the chain of open windows; Create pushes onto it and Close pops.
ProgressWindow* g_active = nullptr;  // UI thread
AppWindowList g_appWindows;          // UI thread
// Held by pointer and not copied, so a palette set here must stay alive until null is set again.
const DialogPalette* g_testPalette = nullptr;

DialogRect BarRect() {
  return {ProgressWindow::kInset, kBarY, kProgressWidth - 2 * ProgressWindow::kInset, kBarHeight};
}

DialogRect CancelRect() {
  return {kProgressWidth - ProgressWindow::kInset - kButtonWidth,
          kProgressHeight - kButtonBottomGap - kButtonHeight, kButtonWidth, kButtonHeight};
}

zwin::WindowSystem* System() { return zwin::WindowSystem::Current(); }

}  // namespace

void SetDialogAppWindows(AppWindowList list) { g_appWindows = std::move(list); }

std::vector<zwin::WindowHandle> DialogAppWindows() {
  return g_appWindows ? g_appWindows() : std::vector<zwin::WindowHandle>{};
}

DialogPalette CurrentDialogPalette() {
  if (g_testPalette) return *g_testPalette;
  return DialogPaletteFor(DialogsDark());
}

void SetDialogPaletteForTesting(const DialogPalette* palette) { g_testPalette = palette; }

// The window system is given shared ownership of the handler, so it can outlive the
// ProgressWindow. Detach clears the plain back pointer, and each event after that does nothing.
class ProgressWindow::Handler final : public zwin::WindowHandler {
 public:
  explicit Handler(ProgressWindow* owner) : owner_(owner) {}
  void Detach() { owner_ = nullptr; }
  void OnPaint(zwin::WindowHandle, zwin::PaintCause) override {
    if (owner_) owner_->Paint();
  }
  void OnMouse(zwin::WindowHandle, const zwin::MouseEvent& event) override {
    if (owner_) owner_->OnMouse(event);
  }
  void OnKey(zwin::WindowHandle, const zwin::KeyEvent& event) override {
    if (owner_) owner_->OnKey(event);
  }
  void OnTimer(zwin::WindowHandle, uint64_t) override {
    if (owner_) owner_->OnTimer();
  }
  // A close request acts as Cancel; the window stays until its caller closes it.
  bool OnCloseRequest(zwin::WindowHandle) override {
    if (owner_) owner_->Cancel();
    // False while attached keeps the window up, since the caller still uses it.
    return owner_ == nullptr;
  }

 private:
  ProgressWindow* owner_;
};

ProgressWindow::ProgressWindow() = default;

// The second step matters when the window system is already gone: Close then returns early without
// detaching the handler.
ProgressWindow::~ProgressWindow() {
  if (window_ != 0) Close();
  if (handler_) handler_->Detach();
}

ProgressWindow* ProgressWindow::Active() { return g_active; }

zwin::ScreenRect ProgressWindow::CancelButtonRect() {
  const DialogRect r = CancelRect();
  return {r.x, r.y, r.x + r.w, r.y + r.h};
}

// The state is reset before the first possible failure. The active pointer and other windows are
// touched only once the window exists, so a false return leaves nothing to undo.
bool ProgressWindow::Create(zwin::WindowHandle owner, std::u16string_view title,
                            std::u16string_view status) {
  zwin::WindowSystem* system = System();
  owner_ = owner;
  disabled_.clear();
  cancelled_ = false;
  quitSeen_ = false;
  title_ = title;
  status_ = status;
  position_ = 0;
  marquee_ = false;
  cancelEnabled_ = true;
  if (!system || !system->RegisterClass({kProgressWindowClass, false})) return false;

  zwin::ScreenRect around;
  const bool onOwner = owner != 0 && system->GetRect(owner, &around);
  if (!onOwner && !system->MonitorRect(system->PrimaryMonitor(), &around)) {
    // With neither an owner nor a monitor to measure, the window's own size is used, which puts it
    // at 0, 0.
    around = {0, 0, kProgressWidth, kProgressHeight};
  }
  // For an owner spanning 100 to 1100 this gives 100 + (1000 - 420) / 2 = 390. An owner narrower
  // than the window gives a negative offset, so the window sticks out evenly on both sides.
  const int32_t x = around.left + (around.right - around.left - kProgressWidth) / 2;
  const int32_t y = around.top + (around.bottom - around.top - kProgressHeight) / 2;

  zwin::WindowParams params;
  params.className = kProgressWindowClass;
  params.kind = owner != 0 ? zwin::WindowKind::Tool : zwin::WindowKind::TopLevel;
  params.rect = {x, y, x + kProgressWidth, y + kProgressHeight};
  params.owner = owner;
  params.title = WideToUtf8(title_);
  params.opaqueColor = 0;
  handler_ = std::make_shared<Handler>(this);
  window_ = system->Create(params, handler_);
  if (window_ == 0) {
    handler_->Detach();
    handler_.reset();
    return false;
  }
  // The application's windows, then the owner, each only while live, enabled and not this one.
  std::vector<zwin::WindowHandle> candidates = DialogAppWindows();
  candidates.push_back(owner);
  for (zwin::WindowHandle w : candidates) {
    // A window that is already disabled, say by an outer dialog, is left out of disabled_. Close
    // would otherwise enable it while that dialog still needs it blocked.
    if (w == 0 || w == window_ || !system->IsWindow(w) || !system->IsEnabled(w)) continue;
    if (std::find(disabled_.begin(), disabled_.end(), w) != disabled_.end()) continue;
    system->Enable(w, false);
    disabled_.push_back(w);
  }
  system->Show(window_, zwin::ShowCommand::Show);
  system->SetFocus(window_);
  system->Invalidate(window_);
  // The desktop's look may arrive (or change) while the window shows: it is painted again whole.
  appearanceListener_ = AddDialogAppearanceListener([this] {
    if (window_ != 0 && System()) System()->Invalidate(window_);
  });
  // Nested windows have to close innermost first, because Close restores outer_ only when this
  // window is the head.
  outer_ = g_active;
  g_active = this;
  return true;
}

// Asks for a repaint only when the text, the bar position or the mode changed, so frequent calls
// with the same values cost little.
void ProgressWindow::Update(int32_t done, int32_t total, const char16_t* text) {
  bool changed = false;
  if (text && status_ != text) {
    status_ = text;
    changed = true;
  }
  zwin::WindowSystem* system = System();
  if (total > 0) {
    if (marquee_) {
      marquee_ = false;
      if (system && window_) system->KillTimer(window_, kMarqueeTimer);
      changed = true;
    }
    // 64 bits keep done * 1000 from overflowing with large counts. 1 of 3 gives 333, and 2001 of
    // 2000 is clamped to 2000 and gives 1000.
    const int64_t clamped = std::clamp<int64_t>(done, 0, total);
    const auto position = static_cast<int32_t>(clamped * kProgressRange / total);
    if (position != position_) {
      position_ = position;
      changed = true;
    }
  } else if (!marquee_) {
    marquee_ = true;
    marqueeOffset_ = 0;
    if (system && window_) system->SetTimer(window_, kMarqueeTimer, kProgressMarqueeStepMs);
    changed = true;
  }
  if (changed && system && window_) system->Invalidate(window_);
}

bool ProgressWindow::PumpMessages() {
  zwin::WindowSystem* system = System();
  if (system && system->PumpOnce()) {
    // A quit sets the flag directly and does not go through Cancel: the window is not hidden and
    // the status stays. A later Cancel finds the flag set and does nothing.
    quitSeen_ = true;
    cancelled_ = true;
  }
  return !cancelled_;
}

void ProgressWindow::Cancel() {
  // The exchange lets only the first request through, so repeated clicks or keys have no further
  // effect.
  if (cancelled_.exchange(true)) return;
  cancelEnabled_ = false;
  status_ = Localize("msg.rip_cancelling");
  zwin::WindowSystem* system = System();
  if (system && window_) system->Show(window_, zwin::ShowCommand::Hide);
}

// The listener goes first, so no change of appearance can reach a window being torn down. Calling
// it again destroys nothing twice, but it does bring the front window forward again.
void ProgressWindow::Close(zwin::WindowHandle bringBack) {
  if (appearanceListener_ != 0)
    RemoveDialogAppearanceListener(std::exchange(appearanceListener_, 0));
  zwin::WindowSystem* system = System();
  if (g_active == this) g_active = outer_;
  outer_ = nullptr;
  // Without a window system the handles can no longer be used, so they are only forgotten.
  if (!system) {
    window_ = 0;
    disabled_.clear();
    return;
  }
  if (window_ != 0) {
    // Detached before Destroy, so events sent during the destruction do not come back into this
    // object.
    if (handler_) handler_->Detach();
    system->Destroy(window_);
    window_ = 0;
  }
  for (zwin::WindowHandle w : disabled_) {
    // A window may have been destroyed while the work ran. All are enabled before the front window
    // is given the focus.
    if (system->IsWindow(w)) system->Enable(w, true);
  }
  disabled_.clear();
  const zwin::WindowHandle front = bringBack != 0 ? bringBack : owner_;
  if (front != 0 && system->IsWindow(front)) {
    system->Show(front, zwin::ShowCommand::Show);
    system->SetFocus(front);
  }
}

void ProgressWindow::OnTimer() {
  // A tick that arrives after the marquee stopped is dropped.
  if (!marquee_) return;
  marqueeOffset_ += kMarqueeStep;
  if (System() && window_) System()->Invalidate(window_);
}

// Return and Space count as Cancel too, as it is the only button.
void ProgressWindow::OnKey(const zwin::KeyEvent& event) {
  if (!event.down) return;
  if (event.virtualKey == zwin::kVkEscape || event.virtualKey == zwin::kVkReturn ||
      event.virtualKey == zwin::kVkSpace) {
    Cancel();
  }
}

void ProgressWindow::OnMouse(const zwin::MouseEvent& event) {
  zwin::WindowSystem* system = System();
  if (!system || !window_) return;
  const DialogRect button = CancelRect();
  const DialogRect close = DialogCloseBox(kProgressWidth);
  const bool overButton = button.Contains(event.client);
  const bool overClose = close.Contains(event.client);
  bool repaint = false;
  switch (event.kind) {
    case zwin::MouseKind::Move:
      // While the caption is dragged, moves only shift the window and the hover state stays as it
      // was.
      if (captionDrag_.Active()) {
        captionDrag_.Follow(*system, window_, event.client);
        return;
      }
      repaint = overButton != cancelHot_ || overClose != closeHot_;
      cancelHot_ = overButton;
      closeHot_ = overClose;
      break;
    case zwin::MouseKind::Leave:
      repaint = cancelHot_ || closeHot_;
      cancelHot_ = closeHot_ = false;
      break;
    case zwin::MouseKind::Down:
    case zwin::MouseKind::DoubleClick:
      if (event.button != zwin::MouseButton::Left) break;
      if (overButton && cancelEnabled_) {
        cancelPressed_ = true;
        repaint = true;
        // With the capture a release outside the window still arrives here; without it the button
        // could stay drawn as pressed.
        system->SetCapture(window_);
      } else if (!overClose && event.client.y < kDialogCaptionHeight) {
        captionDrag_.Begin(*system, window_, event.client);
        system->SetCapture(window_);
      }
      break;
    case zwin::MouseKind::Up:
      if (event.button != zwin::MouseButton::Left) break;
      system->ReleaseCapture();
      if (captionDrag_.Active()) {
        captionDrag_.Follow(*system, window_, event.client);
        captionDrag_.End();
      } else if (cancelPressed_) {
        // The press ends wherever the button is released, but it cancels only over the button, so
        // sliding off first takes the click back.
        cancelPressed_ = false;
        repaint = true;
        if (overButton) Cancel();
      } else if (overClose) {
        Cancel();
      }
      break;
    case zwin::MouseKind::Wheel:
      break;
  }
  if (repaint && window_) system->Invalidate(window_);
}

// Draws on a canvas of its own, so canvas_ and painted_ keep matching what the window last showed.
void ProgressWindow::Render(std::vector<uint8_t>* bgra) const {
  DialogCanvas canvas(kProgressWidth, kProgressHeight);
  Draw(canvas);
  *bgra = canvas.Pixels();
}

// Whatever Draw uses outside the bar must be listed here. A value left out would not force a full
// paint, and its old picture would stay on screen.
ProgressWindow::Look ProgressWindow::CurrentLook() const {
  return {title_,
          status_,
          cancelEnabled_,
          cancelHot_,
          cancelPressed_,
          closeHot_,
          CurrentDialogPalette().dark};
}

void ProgressWindow::Draw(DialogCanvas& canvas) const {
  const DialogPalette& palette = CurrentDialogPalette();
  canvas.WindowFrame(palette, title_, closeHot_);
  canvas.Text({kInset, kStatusY, kProgressWidth - 2 * kInset, kStatusHeight}, status_,
              DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS, palette.text);
  DrawBar(canvas);
  canvas.Button(palette, CancelRect(), Localize("dlg.settings.cancel"), cancelHot_, cancelPressed_,
                cancelEnabled_, true);
}

void ProgressWindow::DrawBar(DialogCanvas& canvas) const {
  const DialogPalette& palette = CurrentDialogPalette();
  const DialogRect bar = BarRect();
  // The tinted fill is left visible as a one-pixel border. Both fills together cover the whole
  // bar, which erases the previous position.
  canvas.Fill(bar, MixColour(palette.editBackground, palette.text, kBarTrackTint));
  const DialogRect inner{bar.x + 1, bar.y + 1, bar.w - 2, bar.h - 2};
  canvas.Fill(inner, palette.editBackground);
  if (marquee_) {
    const int32_t segment = inner.w * kMarqueeSegmentPercent / 100;
    // The span adds one segment so the block slides in from the left and out at the right. With
    // inner x 17 and width 386, offset 0 shows nothing, 200 fills 121 to 217, and 400 starts at
    // 321 and is clipped at 403.
    const int32_t span = inner.w + segment;
    const int32_t start = inner.x - segment + (marqueeOffset_ % span);
    const int32_t left = std::max(start, inner.x);
    const int32_t right = std::min(start + segment, inner.x + inner.w);
    if (right > left) canvas.Fill({left, inner.y, right - left, inner.h}, kDialogProgressFill);
  } else if (position_ > 0) {
    // Half way, position 500 fills 193 of the 386 pixels.
    const int32_t filled =
        static_cast<int32_t>(static_cast<int64_t>(inner.w) * position_ / kProgressRange);
    canvas.Fill({inner.x, inner.y, filled, inner.h}, kDialogProgressFill);
  }
}

void ProgressWindow::Paint() {
  if (!window_) return;
  zwin::WindowSystem* system = System();
  const std::shared_ptr<zwin::Window> target = system ? system->Find(window_) : nullptr;
  if (!target) return;
  // One canvas for the window's life: a fresh frame at each paint cost more than the drawing.
  // A paint where only the bar moved (a marquee step, a progress report) draws and hands over
  // just the bar: the text and the frame around it stay as the last paint left them.
  const Look look = CurrentLook();
  // The first paint has no canvas yet and so draws everything, as does one where the target asks
  // for a whole frame.
  const bool barOnly = canvas_ && look == painted_ && !target->NeedsWholeFrame();
  if (!canvas_) canvas_ = std::make_unique<DialogCanvas>(kProgressWidth, kProgressHeight);
  const DialogRect bar = BarRect();
  const zgpu::FrameRect barRect{bar.x, bar.y, bar.x + bar.w, bar.y + bar.h};
  if (barOnly) {
    DrawBar(*canvas_);
  } else {
    Draw(*canvas_);
    painted_ = look;
  }
  zgpu::RenderFrameView view;
  view.pixels = canvas_->Pixels().data();
  view.width = kProgressWidth;
  view.height = kProgressHeight;
  view.stride = kProgressWidth * static_cast<int32_t>(sizeof(uint32_t));
  view.immediate = true;
  if (barOnly) {
    // The view points at a local rectangle and at the canvas's pixels, so both must stay in place
    // until TakeFrame returns.
    view.damage = &barRect;
    view.damageCount = 1;
  }
  target->TakeFrame(view);
}
