/*
 * Runs a modal dialog whose controls are drawn and driven here inside a single window. RunModal
 * creates the window, lets the derived class set up, fits the captions, disables the other windows
 * and loops until End sets a flag or the window goes. Handler passes window events in; the mouse
 * and key methods choose a control, which answers through Notify, and that ends in OnCommand.
 * Drawing goes the other way: changes call Repaint, and the later paint event renders a whole
 * frame. Controls inside a scroll host keep content coordinates, so they are converted on every
 * path.
 */
#include "dialogs/DialogWindow.h"

#include <algorithm>

#include "dialogs/CaptionFit.h"
#include "dialogs/ProgressWindow.h"
#include "lib/text/Utf.h"
#include "platform/sys/TerminationSignals.h"
#include "platform/window/VirtualKeys.h"
#include "platform/window/WindowHandler.h"
#include "platform/window/WindowSystem.h"

namespace {

// A control whose right edge lies this close to the rightmost one keeps to the right margin.
constexpr int32_t kRightEdgeSlack = 2;
// Buttons at most this far apart (dialog units) stand together at the right.
constexpr int32_t kButtonClusterGapDu = 12;

constexpr char kDialogClass[] = "ZelvoDialog";
// Dialog units of the 9-point dialog font: 7 x 15 pixel base units at 96 DPI.
constexpr int32_t kBaseUnitX = 7;
// With these base units 50 units across are 87.5, rounded to 88 pixels, and 14 units down are
// 26.25, rounded to 26.
constexpr int32_t kBaseUnitY = 15;
constexpr int32_t kUnitsAcross = 4;
constexpr int32_t kUnitsDown = 8;

// The innermost running dialog. The ones it was opened from follow through outer_.
DialogWindow* g_active = nullptr;  // UI thread

zwin::WindowSystem* System() { return zwin::WindowSystem::Current(); }

bool IsRadio(const DialogControl* c) { return c && c->Kind() == ControlKind::Radio; }

}  // namespace

// Passes window events to the dialog for as long as it has one. It is held by a shared pointer and
// given to the window system, so it can be called after the dialog has let go; every call
// therefore checks owner_, which Detach clears.
class DialogWindow::Handler final : public zwin::WindowHandler {
 public:
  explicit Handler(DialogWindow* owner) : owner_(owner) {}
  void Detach() { owner_ = nullptr; }
  void OnPaint(zwin::WindowHandle, zwin::PaintCause) override {
    if (owner_) owner_->Paint();
  }
  void OnMouse(zwin::WindowHandle, const zwin::MouseEvent& e) override {
    if (owner_) owner_->HandleMouse(e);
  }
  void OnKey(zwin::WindowHandle, const zwin::KeyEvent& k) override {
    if (owner_) owner_->HandleKey(k);
  }
  void OnTextInput(zwin::WindowHandle, const zwin::TextInputEvent& t) override {
    if (owner_) owner_->HandleText(t);
  }
  void OnTimer(zwin::WindowHandle, uint64_t id) override {
    if (owner_) owner_->Timer(id);
  }
  int64_t OnMessage(zwin::WindowHandle, uint32_t message, uint64_t wParam,
                    int64_t lParam) override {
    if (owner_) owner_->OnMessage(message, wParam, lParam);
    return 0;
  }
  void OnMonitorChanged(zwin::WindowHandle) override {
    // Another monitor can mean another DPI. The call is not forced, so a style with
    // skipUnchangedMode is kept when neither mode nor DPI differs.
    if (owner_) owner_->ApplyTheme(false);
  }
  bool OnCloseRequest(zwin::WindowHandle) override {
    if (owner_) owner_->CloseRequested();
    // The request is only passed on to OnCancel. RunModal destroys the window itself, after its
    // loop has stopped.
    return false;
  }
  void OnDestroy(zwin::WindowHandle) override {
    if (owner_) owner_->Destroyed();
  }

 private:
  DialogWindow* owner_;
};

// The caller gives the height without the caption, while height_ includes it. There is no window
// yet, so the style starts at the default DPI and ApplyTheme builds it again in RunModal.
DialogWindow::DialogWindow(std::string name, std::u16string caption, int32_t clientWidth,
                           int32_t clientHeight, DialogStyleKind styleKind)
    : name_(std::move(name)),
      caption_(std::move(caption)),
      width_(clientWidth),
      height_(clientHeight + kDialogCaptionHeight),
      styleKind_(styleKind),
      style_(MakeDialogStyle(styleKind, DialogsDark(), zwin::WindowSystem::kDefaultDpi)) {}

DialogWindow::~DialogWindow() {
  if (appearanceListener_) RemoveDialogAppearanceListener(appearanceListener_);
  // Detached before Destroy, so that the destroy event cannot reach Destroyed, and through it the
  // virtual OnDestroy, while the object is being torn down.
  if (handler_) handler_->Detach();
  zwin::WindowSystem* system = System();
  if (system && window_ && system->IsWindow(window_)) system->Destroy(window_);
  if (g_active == this) g_active = outer_;
}

DialogWindow* DialogWindow::Active() { return g_active; }

void DialogWindow::EndAll(int result) {
  // End only sets a flag and leaves the chain as it is, so the walk can go on to the outer
  // dialogs. Each RunModal then unwinds by itself.
  for (DialogWindow* d = g_active; d; d = d->outer_) d->End(result);
}

int32_t DialogWindow::DuX(int32_t x) { return MulDivRound(x, kBaseUnitX, kUnitsAcross); }
int32_t DialogWindow::DuY(int32_t y) { return MulDivRound(y, kBaseUnitY, kUnitsDown); }

DialogRect DialogWindow::Du(int32_t x, int32_t y, int32_t w, int32_t h) const {
  const int32_t left = DuX(x);
  const int32_t top = DuY(y);
  // The size is the difference of two rounded edges, not a rounded size, so neighbouring
  // rectangles meet without gaps. For x = 3 and w = 3 the edges are 5 and 11, giving a width of 6,
  // where rounding 3 units alone would give 5.
  return {left, kDialogCaptionHeight + top, DuX(x + w) - left, DuY(y + h) - top};
}

void DialogWindow::PlaceInHost(DialogControl* control, DialogScrollHost* host) {
  if (control && control != host) control->SetContainer(host);
}

// Add this to a control's own coordinates to get window pixels, and subtract it to go back. A host
// at y = 40 scrolled by 30 has its origin at 10, so a child at content y = 50 shows at 60.
zwin::Point DialogWindow::OriginOf(const DialogControl& control) const {
  const DialogScrollHost* host = control.Container();
  return host ? host->ContentOrigin() : zwin::Point{0, 0};
}

DialogRect DialogWindow::WindowRectOf(const DialogControl& control) const {
  const zwin::Point o = OriginOf(control);
  DialogRect r = control.Rect();
  r.x += o.x;
  r.y += o.y;
  return r;
}

bool DialogWindow::Shown(const DialogControl& control) {
  // A child of a hidden scroll host counts as hidden. One merely scrolled out of view still counts
  // as shown, so Tab and mnemonics can reach it and RevealFocus brings it back.
  return control.Visible() && (!control.Container() || control.Container()->Visible());
}

zwin::MouseEvent DialogWindow::LocalEvent(const DialogControl& control,
                                          zwin::MouseEvent event) const {
  const zwin::Point o = OriginOf(control);
  event.client.x -= o.x;
  event.client.y -= o.y;
  return event;
}

void DialogWindow::RevealFocus() {
  if (focus_ && focus_->Container()) focus_->Container()->EnsureVisible(focus_->Rect(), *this);
}

DialogControl* DialogWindow::Find(int32_t id) const {
  // The first match wins, so a second control with the same id cannot be reached by id.
  for (const auto& c : controls_) {
    if (c->Id() == id) return c.get();
  }
  return nullptr;
}

void DialogWindow::SetControlText(int32_t id, std::u16string text) {
  if (DialogControl* c = Find(id)) {
    c->SetText(std::move(text));
    Repaint();
  }
}

void DialogWindow::EnableControl(int32_t id, bool on) {
  DialogControl* c = Find(id);
  if (!c || c->Enabled() == on) return;
  c->SetEnabled(on);
  // The control is already disabled at this point, so MoveFocus cannot pick it again. With no
  // other candidate the focus becomes null.
  if (!on && focus_ == c) MoveFocus(true);
  Repaint();
}

int32_t DialogWindow::CheckState(int32_t id) const {
  const auto* c = FindAs<DialogCheck>(id);
  // A missing control, or one that is not a DialogCheck, reads as 0, just like state 0.
  return c ? c->State() : 0;
}

void DialogWindow::SetCheckState(int32_t id, int32_t state) {
  if (auto* c = FindAs<DialogCheck>(id)) {
    // Changes this control alone. The other radio buttons of a group are cleared in Notify, on a
    // click, and not here.
    c->SetState(state);
    Repaint();
  }
}

void DialogWindow::SetCaption(std::u16string caption) {
  caption_ = std::move(caption);
  Repaint();
}

void DialogWindow::SetClientSize(int32_t clientWidth, int32_t clientHeight) {
  if (clientWidth <= 0 || clientHeight <= 0) return;
  width_ = clientWidth;
  // The extension for an open list is kept on top of the new size, because FitOpenList later takes
  // extraHeight_ off again.
  height_ = clientHeight + kDialogCaptionHeight + extraHeight_;
  zwin::WindowSystem* system = System();
  zwin::ScreenRect r;
  if (system && window_ && system->GetRect(window_, &r))
    system->SetRect(window_, {r.left, r.top, r.left + width_, r.top + height_});
  Repaint();
}

bool DialogWindow::PostToSelf(uint32_t message, uint64_t wParam, int64_t lParam) {
  zwin::WindowSystem* system = System();
  return system && window_ && system->Post(window_, message, wParam, lParam);
}

void DialogWindow::SetFocusTo(DialogControl* control) {
  if (control == focus_) return;
  DialogControl* old = focus_;
  // Set before either control hears of the change, so code run from OnFocus already sees the new
  // focus.
  focus_ = control;
  if (old) old->OnFocus(false, *this);
  if (focus_) focus_->OnFocus(true, *this);
  Repaint();
}

void DialogWindow::ApplyTheme(bool force) {
  const bool dark = DialogsDark();
  const uint32_t dpi = GetWindowDpi(window_);
  // The shortcut needs an earlier build by this method: the constructor's style was made without a
  // window and may have the wrong DPI. OnThemeChanged is skipped along with the rebuild.
  if (!force && themed_ && style_.skipUnchangedMode && style_.dark() == dark && style_.dpi == dpi)
    return;
  style_ = MakeDialogStyle(styleKind_, dark, dpi);
  themed_ = true;
  ++themeBuilds_;
  OnThemeChanged();
  Repaint();
}

void DialogWindow::SetTimer(uint64_t id, uint32_t periodMs) {
  if (zwin::WindowSystem* system = System(); system && window_)
    system->SetTimer(window_, id, periodMs);
}

void DialogWindow::KillTimer(uint64_t id) {
  if (zwin::WindowSystem* system = System(); system && window_) system->KillTimer(window_, id);
}

void DialogWindow::SetClipboard(const std::u16string& text) {
  if (zwin::WindowSystem* system = System()) system->SetClipboardText(text);
}

std::u16string DialogWindow::Clipboard() const {
  const zwin::WindowSystem* system = System();
  return system ? system->ClipboardText() : std::u16string();
}

void DialogWindow::Repaint() {
  // Only marks the window as needing paint, so several changes in a row may each call this. The
  // drawing is done in Paint, when the paint event arrives.
  if (zwin::WindowSystem* system = System(); system && window_) system->Invalidate(window_);
}

// Draws the frame and background, then the controls in list order with each scroll host's children
// right after it, and last the overlays. It needs no window, only the sizes and the style.
void DialogWindow::Render(std::vector<uint8_t>* bgra, int32_t* width, int32_t* height) const {
  DialogCanvas canvas(width_, height_);
  canvas.WindowFrame(style_.palette, caption_, closeHot_);
  PaintBackground(canvas);
  auto& self = const_cast<DialogWindow&>(*this);
  const auto paint = [&](const DialogControl& c) {
    c.Paint(canvas, self, hot_ == &c && c.Enabled());
  };
  for (const auto& c : controls_) {
    // Children of a host are left out here and drawn in the host's own pass, where the canvas is
    // shifted and cut to the view.
    if (c->Container() || !c->Visible()) continue;
    paint(*c);
    if (c->Kind() != ControlKind::ScrollHost) continue;
    // The host's content, moved by its position and cut to its view.
    const auto* host = static_cast<const DialogScrollHost*>(c.get());
    const zwin::Point o = host->ContentOrigin();
    canvas.SetView(o.x, o.y, host->ViewRect());
    for (const auto& child : controls_) {
      if (child->Container() == host && child->Visible()) paint(*child);
    }
    canvas.ResetView();
  }
  // A separate pass after all controls, so an overlay covers controls that come later in the list.
  // The view is shifted but not cut, which lets an overlay reach beyond its scroll host.
  for (const auto& c : controls_) {
    if (!Shown(*c)) continue;
    const zwin::Point o = OriginOf(*c);
    canvas.SetView(o.x, o.y);
    c->PaintOverlay(canvas, self);
  }
  canvas.ResetView();
  *bgra = canvas.Pixels();
  *width = width_;
  *height = height_;
}

void DialogWindow::Paint() {
  zwin::WindowSystem* system = System();
  if (!system || !window_) return;
  int32_t cw = 0;
  int32_t ch = 0;
  // A frame goes out only at the window's size.
  if (!system->GetClientSize(window_, &cw, &ch) || cw != width_ || ch != height_) return;
  DialogCanvas canvas(width_, height_);
  std::vector<uint8_t> pixels;
  int32_t w = 0;
  int32_t h = 0;
  Render(&pixels, &w, &h);
  // The shared pointer keeps the window object alive during TakeFrame.
  const std::shared_ptr<zwin::Window> target = system->Find(window_);
  if (!target) return;
  zgpu::RenderFrameView view;
  view.pixels = pixels.data();
  view.width = w;
  view.height = h;
  // Four bytes a pixel with no padding: a width of 300 gives 1200.
  view.stride = w * static_cast<int32_t>(sizeof(uint32_t));
  view.immediate = true;
  target->TakeFrame(view);
}

// Finds the control that should get a mouse event at a window point, or null. Open lists come
// first, then children of scroll hosts, then the rest, so that whatever lies on top is found
// first.
DialogControl* DialogWindow::ControlAt(zwin::Point p) const {
  const auto local = [this](const DialogControl& c, zwin::Point q) {
    const zwin::Point o = OriginOf(c);
    return zwin::Point{q.x - o.x, q.y - o.y};
  };
  // An open list lies over the others.
  for (const auto& c : controls_) {
    const auto* d = dynamic_cast<const DialogDropDown*>(c.get());
    if (d && d->Open() && Shown(*d) && d->HitTest(local(*d, p))) return c.get();
  }
  // Labels, group boxes and disabled controls let the pointer through to what lies under them,
  // such as the scroll host or the controls a group box surrounds.
  const auto takesMouse = [](const DialogControl& c) {
    return Shown(c) && c.Enabled() && c.Kind() != ControlKind::GroupBox &&
           c.Kind() != ControlKind::Label;
  };
  // The controls of a scroll host lie over the host, and only inside its view.
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
    DialogControl* c = it->get();
    if (!c->Container() || !takesMouse(*c) || !c->Container()->ViewRect().Contains(p)) continue;
    if (c->HitTest(local(*c, p))) return c;
  }
  // Walked backwards, against the painting order, so where two controls overlap the one drawn
  // later gets the event.
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
    DialogControl* c = it->get();
    if (c->Container() || !takesMouse(*c)) continue;
    if (c->HitTest(p)) return c;
  }
  return nullptr;
}

DialogControl* DialogWindow::DefaultButton() const {
  // The first default button that is visible and enabled. A disabled one is passed over, so Enter
  // can go to a later one.
  for (const auto& c : controls_) {
    const auto* b = dynamic_cast<const DialogButton*>(c.get());
    if (b && b->IsDefault() && b->Visible() && b->Enabled()) return c.get();
  }
  return nullptr;
}

// The states that own the mouse are tried in turn before the pointer's place matters: a caption
// drag, a control holding the capture, then a pressed close box on release. Only without these is
// the event sent by ControlAt.
void DialogWindow::HandleMouse(const zwin::MouseEvent& e) {
  zwin::WindowSystem* system = System();
  const zwin::Point p = e.client;
  const DialogRect close = DialogCloseBox(width_);
  if (captionDrag_.Active()) {
    // The release is followed too, so the window ends up where the button was let go.
    if ((e.kind == zwin::MouseKind::Move || e.kind == zwin::MouseKind::Up) && system) {
      captionDrag_.Follow(*system, window_, p);
    }
    if (e.kind == zwin::MouseKind::Up) {
      captionDrag_.End();
      if (system) system->ReleaseCapture();
    }
    return;
  }
  if (captured_) {
    DialogControl* c = captured_;
    // The capturing control gets its events wherever the pointer is, in its own coordinates. That
    // is how a scroll thumb follows a pointer that has left the bar.
    const bool keep = c->OnMouse(LocalEvent(*c, e), *this);
    if (e.kind == zwin::MouseKind::Up || !keep) {
      if (e.kind == zwin::MouseKind::Up) {
        captured_ = nullptr;
        if (system) system->ReleaseCapture();
      }
    }
    return;
  }
  if (closePressed_ && e.kind == zwin::MouseKind::Up) {
    closePressed_ = false;
    if (system) system->ReleaseCapture();
    // The box acts on release and only with the pointer still on it, so a press can be taken back
    // by moving away.
    if (close.Contains(p)) CloseRequested();
    return;
  }
  switch (e.kind) {
    case zwin::MouseKind::Leave:
      if (hot_ || closeHot_) {
        hot_ = nullptr;
        closeHot_ = false;
        Repaint();
      }
      return;
    case zwin::MouseKind::Move: {
      DialogControl* under = ControlAt(p);
      const bool closeHot = close.Contains(p);
      // Repainting only when the hot control or close box changes avoids a new frame for every
      // pointer move.
      if (under != hot_ || closeHot != closeHot_) {
        hot_ = under;
        closeHot_ = closeHot;
        Repaint();
      }
      if (under) under->OnMouse(LocalEvent(*under, e), *this);
      return;
    }
    case zwin::MouseKind::Wheel: {
      DialogControl* under = ControlAt(p);
      // Inside a scroll host the host scrolls, unless an open list is under the pointer.
      const auto* list = dynamic_cast<const DialogDropDown*>(under);
      // The child gives way to its host, so turning the wheel over an edit in a scrolled page
      // moves the page and leaves the edit's value alone.
      if (under && under->Container() && !(list && list->Open())) under = under->Container();
      if (under && under->Kind() == ControlKind::ScrollHost) {
        under->OnMouse(LocalEvent(*under, e), *this);
        return;
      }
      // The derived class is asked first. If it declines, the event goes to the control under the
      // pointer, or to the focused one when there is none.
      if (OnWheel(under, e)) return;
      if (!under) under = focus_;
      if (under) under->OnMouse(LocalEvent(*under, e), *this);
      return;
    }
    case zwin::MouseKind::Down:
    case zwin::MouseKind::DoubleClick: {
      DialogControl* under = ControlAt(p);
      // A press outside an open list closes it.
      for (const auto& c : controls_) {
        auto* d = dynamic_cast<DialogDropDown*>(c.get());
        // The pressed control was looked up while the list was still open, so a press on the list
        // itself finds its drop-down and does not close it here.
        if (d && d->Open() && d != under) d->SetOpen(false, *this);
      }
      if (!under) {
        if (e.button != zwin::MouseButton::Left) return;
        // Tested before the caption, so a press on the close box never starts a drag.
        if (close.Contains(p)) {
          closePressed_ = true;
          if (system) system->SetCapture(window_);
        } else if (p.y < kDialogCaptionHeight && system) {
          captionDrag_.Begin(*system, window_, p);
          system->SetCapture(window_);
        }
        return;
      }
      // Focus moves first, so the old control has had its OnFocus(false) before the new one acts
      // on the press.
      if (under->TabStop()) SetFocusTo(under);
      // A control answers true to keep the mouse until the release; false leaves later events to
      // be sent by position.
      if (under->OnMouse(LocalEvent(*under, e), *this)) {
        captured_ = under;
        if (system) system->SetCapture(window_);
      }
      return;
    }
    case zwin::MouseKind::Up: {
      if (DialogControl* under = ControlAt(p)) under->OnMouse(LocalEvent(*under, e), *this);
      return;
    }
  }
}

// Builds the Tab order anew from the controls' present state, finds the focus in it and steps one
// place, wrapping at both ends. Nothing has to be kept up to date when controls are hidden or
// disabled.
void DialogWindow::MoveFocus(bool forward) {
  std::vector<DialogControl*> order;
  for (const auto& c : controls_) {
    if (Shown(*c) && c->Enabled() && c->TabStop()) {
      // Within a radio group only the checked button (or the first) takes Tab.
      if (IsRadio(c.get()) && !c->GroupStart() && !order.empty() && IsRadio(order.back())) {
        // For radio buttons A, B and C with B checked, A enters first, B takes its place and C is
        // dropped, so the group stays a single stop.
        if (static_cast<DialogCheck*>(c.get())->Checked()) order.back() = c.get();
        continue;
      }
      order.push_back(c.get());
    }
  }
  if (order.empty()) {
    SetFocusTo(nullptr);
    return;
  }
  auto it = std::find(order.begin(), order.end(), focus_);
  if (IsRadio(focus_) && it == order.end()) {
    // A radio button that is not the group's entry: find the group's entry.
    for (size_t i = 0; i < order.size(); ++i) {
      if (IsRadio(order[i])) it = order.begin() + static_cast<std::ptrdiff_t>(i);
    }
  }
  size_t index = 0;
  if (it == order.end()) {
    // With no focus in the order, Tab starts at the first entry and Shift+Tab at the last.
    index = forward ? 0 : order.size() - 1;
  } else {
    const size_t at = static_cast<size_t>(it - order.begin());
    // The size is added before subtracting 1 because the index is unsigned. Going back from 0 of 4
    // gives (0 + 3) % 4 = 3.
    index = forward ? (at + 1) % order.size() : (at + order.size() - 1) % order.size();
  }
  SetFocusTo(order[index]);
  RevealFocus();
  // A single-line edit reached by Tab has its text selected, so typing replaces it; a multi-line
  // one keeps its selection.
  if (auto* edit = dynamic_cast<DialogEdit*>(focus_); edit && !edit->GetOptions().multiLine)
    edit->SelectAll();
}

// Moves the focus to the next usable radio button of the group and activates it, wrapping at the
// ends. A group is an unbroken run in controls_, so the order in which controls are added, with
// their GroupStart marks, decides what belongs together.
void DialogWindow::MoveInGroup(bool forward) {
  if (!IsRadio(focus_)) return;
  // The group: the radio buttons around the focus up to the group starts.
  size_t at = 0;
  for (size_t i = 0; i < controls_.size(); ++i) {
    if (controls_[i].get() == focus_) at = i;
  }
  size_t first = at;
  while (first > 0 && !controls_[first]->GroupStart() && IsRadio(controls_[first - 1].get()))
    --first;
  size_t last = at;
  while (last + 1 < controls_.size() && IsRadio(controls_[last + 1].get()) &&
         !controls_[last + 1]->GroupStart())
    ++last;
  const size_t count = last - first + 1;
  // Steps run from 1 to count - 1, so the focused button is never picked again, and nothing
  // happens when no other button is usable. For a group at 3 to 5 with the focus on 5, one step
  // forward gives 3 + (2 + 1) % 3 = 3.
  for (size_t step = 1; step < count; ++step) {
    const size_t i =
        forward ? first + (at - first + step) % count : first + (at - first + count - step) % count;
    DialogControl* c = controls_[i].get();
    if (!Shown(*c) || !c->Enabled()) continue;
    SetFocusTo(c);
    c->Activate(*this);
    return;
  }
}

// Clears the other buttons of the group around the given one. The bounds follow the same rule as
// in MoveInGroup: a control of another kind or a GroupStart ends the run.
void DialogWindow::ClearRadioGroup(DialogControl& checked) {
  size_t at = 0;
  for (size_t i = 0; i < controls_.size(); ++i) {
    if (controls_[i].get() == &checked) at = i;
  }
  size_t first = at;
  while (first > 0 && !controls_[first]->GroupStart() && IsRadio(controls_[first - 1].get()))
    --first;
  for (size_t i = first; i < controls_.size() && IsRadio(controls_[i].get()); ++i) {
    // The first button may carry the start mark itself; only a later one begins another group.
    if (i > first && controls_[i]->GroupStart()) break;
    if (i != at) static_cast<DialogCheck*>(controls_[i].get())->SetState(0);
  }
}

// The first shown control with the letter decides. If it is disabled the search ends there, so a
// later control with the same letter is not tried. Returns true when the focus was set.
bool DialogWindow::Mnemonic(char16_t letter) {
  for (size_t i = 0; i < controls_.size(); ++i) {
    DialogControl* c = controls_[i].get();
    if (!Shown(*c) || MnemonicOf(c->Text()) != letter) continue;
    // A label hands its letter to the next control that takes the focus.
    if (!c->TabStop()) {
      for (size_t j = i + 1; j < controls_.size(); ++j) {
        DialogControl* n = controls_[j].get();
        if (Shown(*n) && n->Enabled() && n->TabStop()) {
          SetFocusTo(n);
          RevealFocus();
          return true;
        }
      }
      return false;
    }
    if (!c->Enabled()) return false;
    SetFocusTo(c);
    RevealFocus();
    // These three act at once, as if pressed. Other kinds, such as edits, only take the focus.
    if (c->Kind() == ControlKind::Button || c->Kind() == ControlKind::CheckBox ||
        c->Kind() == ControlKind::Radio)
      c->Activate(*this);
    return true;
  }
  return false;
}

// Dialog keys are handled in a fixed order: Tab, Escape, Enter, Alt with a letter or digit, then
// arrows in a radio group. What is left goes to the focused control. Releases skip all this and go
// straight to that control.
void DialogWindow::HandleKey(const zwin::KeyEvent& key) {
  if (!key.down) {
    if (focus_) focus_->OnKey(key, *this);
    return;
  }
  const uint32_t vk = key.virtualKey;
  const bool alt = (key.modifiers & zwin::kModAlt) != 0;
  // Fixes text still being composed with an input method. It runs before Tab and Enter act, so the
  // focus change or the button's command finds the text in place.
  const auto commitComposition = [this] {
    if (auto* edit = dynamic_cast<DialogEdit*>(focus_)) edit->CommitComposition(*this);
    if (auto* d = dynamic_cast<DialogDropDown*>(focus_);
        d && d->GetMode() == DialogDropDown::Mode::Editable)
      d->EditField().CommitComposition(*this);
  };
  // Ctrl+Tab is left out here and reaches the focused control.
  if (vk == zwin::kVkTab && (key.modifiers & zwin::kModControl) == 0) {
    commitComposition();
    MoveFocus((key.modifiers & zwin::kModShift) == 0);
    return;
  }
  if (vk == zwin::kVkEscape) {
    // The focused control has first refusal. Only if it does not want or does not use the key does
    // Escape cancel the dialog.
    if (focus_ && focus_->WantsEscape() && focus_->OnKey(key, *this)) return;
    OnCancel();
    return;
  }
  if (vk == zwin::kVkReturn) {
    if (focus_ && focus_->WantsEnter() && focus_->OnKey(key, *this)) return;
    commitComposition();
    // A focused button wins over the default one, so Enter on Cancel does not press OK. OnEnter is
    // the last resort, when no default button is usable.
    if (focus_ && focus_->Kind() == ControlKind::Button && focus_->Enabled()) {
      focus_->Activate(*this);
    } else if (DialogControl* def = DefaultButton()) {
      def->Activate(*this);
    } else {
      OnEnter();
    }
    return;
  }
  // Alt+Up and Alt+Down go on to the focused control. Any other Alt combination stops here,
  // matched or not, so it never reaches an edit as a key.
  if (alt && vk != zwin::kVkDown && vk != zwin::kVkUp) {
    if ((vk >= zwin::kVkA && vk <= zwin::VkLetter('Z')) ||
        (vk >= zwin::kVk0 && vk <= zwin::kVk0 + 9))
      Mnemonic(static_cast<char16_t>(vk));
    return;
  }
  const bool arrow =
      vk == zwin::kVkLeft || vk == zwin::kVkRight || vk == zwin::kVkUp || vk == zwin::kVkDown;
  if (arrow && IsRadio(focus_)) {
    MoveInGroup(vk == zwin::kVkRight || vk == zwin::kVkDown);
    return;
  }
  if (focus_) focus_->OnKey(key, *this);
}

void DialogWindow::HandleText(const zwin::TextInputEvent& input) {
  if (focus_) focus_->OnTextInput(input, *this);
}

// Presses a control by id through HandleMouse, so focus, capture and notifications run as for a
// real press. True means that the press was sent, not that the control did something. Hidden,
// disabled or unknown controls give false.
bool DialogWindow::ClickControl(int32_t id) {
  DialogControl* c = Find(id);
  if (!c || !Shown(*c) || !c->Enabled()) return false;
  DialogScrollHost* host = c->Container();
  if (host) host->EnsureVisible(c->Rect(), *this);
  // Taken after the scrolling above, which moves the control within the window.
  const DialogRect r = WindowRectOf(*c);
  zwin::MouseEvent e;
  e.button = zwin::MouseButton::Left;
  e.client = {r.x + r.w / 2, r.y + r.h / 2};
  if (auto* d = dynamic_cast<DialogDropDown*>(c)) {
    // The arrow opens a list whatever the drop-down's kind.
    const DialogRect a = d->ArrowRect();
    // The arrow's rectangle is in the control's coordinates, and r minus the control's own
    // rectangle is the shift to window pixels: 50 shown at 60 adds 10.
    e.client = {a.x + a.w / 2 + r.x - c->Rect().x, a.y + a.h / 2 + r.y - c->Rect().y};
  }
  if (host) {
    // A control taller than the view is pressed where it shows.
    const DialogRect v = host->ViewRect();
    // With a view at 40 of height 200, a centre at 300 becomes 239, the last row that still
    // belongs to the view. ControlAt would not find a child outside it.
    e.client.y = std::clamp(e.client.y, v.y, v.y + v.h - 1);
  }
  e.kind = zwin::MouseKind::Down;
  HandleMouse(e);
  e.kind = zwin::MouseKind::Up;
  HandleMouse(e);
  return true;
}

void DialogWindow::CloseRequested() { OnCancel(); }

// Lets the window grow downwards while a list is open, since the list is drawn inside the window
// and would be cut at its lower edge. Closing the list gives an extra of 0 and the old height
// returns.
void DialogWindow::FitOpenList(DialogControl& control, bool open) {
  constexpr int32_t kListMargin = 8;
  const auto* d = dynamic_cast<const DialogDropDown*>(&control);
  // The height without any earlier extension, so opening lists one after another does not add up.
  const int32_t base = height_ - extraHeight_;
  int32_t extra = 0;
  if (d && open) {
    const DialogRect list = d->ListRect();
    const int32_t top = list.y + OriginOf(*d).y;
    // With a base of 300, a list from 280 of height 60 needs 280 + 60 + 8 - 300 = 48 more rows.
    extra = std::max(0, top + list.h + kListMargin - base);
  }
  if (extra == extraHeight_) return;
  extraHeight_ = extra;
  height_ = base + extra;
  zwin::WindowSystem* system = System();
  zwin::ScreenRect r;
  if (system && window_ && system->GetRect(window_, &r))
    system->SetRect(window_, {r.left, r.top, r.left + width_, r.top + height_});
  Repaint();
}

void DialogWindow::Notify(DialogControl& control, DialogNotify code) {
  // Done before OnCommand, so the derived class finds only the clicked button of the group
  // checked.
  if (code == DialogNotify::Clicked && IsRadio(&control)) ClearRadioGroup(control);
  if (code == DialogNotify::DropDown || code == DialogNotify::CloseUp)
    FitOpenList(control, code == DialogNotify::DropDown);
  OnCommand(control.Id(), code);
}

void DialogWindow::Timer(uint64_t id) { OnTimer(id); }

void DialogWindow::End(int result) {
  // The first result stands; later calls, such as EndAll on a dialog that is already ending,
  // change nothing. The loop in RunModal notices the flag.
  if (ended_) return;
  result_ = result;
  ended_ = true;
}

void DialogWindow::Destroyed() {
  // Called while window_ is still set, so the derived class can still use it, for example to stop
  // a timer. Afterwards timers, posts and repaints do nothing.
  OnDestroy();
  window_ = 0;
}

// Widens controls whose captions do not fit and then the dialog, keeping its right margin. It
// works on copies of the rectangles and sets them together at the end, because every decision
// compares the old layout with the new one.
void DialogWindow::FitCaptions() {
  std::vector<CaptionFitItem> items;
  for (const auto& c : controls_) {
    // Children of scroll hosts are left out, as their content coordinates cannot be compared with
    // the window's width.
    if (!c->Container() && c->Visible()) items.push_back({c.get(), c->Rect()});
  }
  if (items.empty()) return;
  const std::vector<CaptionFitItem> old = items;
  FitCaptionRects(items, style_);
  int32_t oldRight = 0;
  int32_t newRight = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    oldRight = std::max(oldRight, old[i].rect.x + old[i].rect.w);
    newRight = std::max(newRight, items[i].rect.x + items[i].rect.w);
  }
  // With a width of 300 and a right edge moving from 290 to 320, the margin is 10, the growth 30
  // and the new edge 320.
  const int32_t margin = std::max(0, width_ - oldRight);
  const int32_t grow = newRight + margin - width_;
  if (grow > 0) {
    // What kept to the right margin keeps to it: an edit or group spanning from the left half
    // stretches; a control in the right half moves, with the buttons standing close left of it
    // in its row (a group of buttons at the right stays together).
    const int32_t edge = width_ + grow - margin;
    std::vector<bool> moved(items.size(), false);
    for (size_t i = 0; i < items.size(); ++i) {
      const DialogRect& was = old[i].rect;
      // Skips what was already moved along with a neighbour, and what did not reach the old right
      // edge.
      if (moved[i] || was.x + was.w < oldRight - kRightEdgeSlack) continue;
      DialogRect& now = items[i].rect;
      // The distance still missing to the new edge. A control widened by its own caption may
      // already be there.
      const int32_t by = edge - (now.x + now.w);
      if (by <= 0) continue;
      const DialogControl& c = *old[i].control;
      if (was.x < width_ / 2 && (c.Stretches() || c.Kind() == ControlKind::GroupBox)) {
        now.w += by;
        moved[i] = true;
        continue;
      }
      // The row's buttons from this one leftwards, nearest first, while they are buttons.
      std::vector<size_t> row;
      for (size_t j = 0; j < items.size(); ++j) {
        const DialogRect& r = old[j].rect;
        // Picks what overlaps this control vertically and ends no further right; the control
        // itself is included.
        if (r.y < was.y + was.h && was.y < r.y + r.h && r.x + r.w <= was.x + was.w)
          row.push_back(j);
      }
      std::sort(row.begin(), row.end(),
                [&](size_t a, size_t b) { return items[a].rect.x > items[b].rect.x; });
      int32_t nextLeft = was.x;
      for (const size_t j : row) {
        // Gaps are measured in the old layout, since the new positions are already changing. The
        // limit of 12 units is 21 pixels: a button ending 10 pixels left of its neighbour moves
        // along, while a wider gap or another kind of control ends the group.
        const DialogRect& r = old[j].rect;
        if (j != i && (old[j].control->Kind() != ControlKind::Button ||
                       nextLeft - (r.x + r.w) > DuX(kButtonClusterGapDu)))
          break;
        nextLeft = r.x;
        items[j].rect.x += by;
        moved[j] = true;
      }
    }
  }
  for (CaptionFitItem& i : items) i.control->SetRect(i.rect);
  // Caption and list extension are taken off because SetClientSize adds both again.
  if (grow > 0) SetClientSize(width_ + grow, height_ - kDialogCaptionHeight - extraHeight_);
  Repaint();
}

// Shows the dialog and returns when it has ended, with the result given to End. It returns
// kDialogCancel if the dialog could not be shown, its window vanished without a result, or the
// nested loop reported a quit.
int DialogWindow::RunModal(zwin::WindowHandle owner) {
  ended_ = false;
  // A termination request that is already pending wins, so no new dialog holds up the exit.
  if (zsys::TerminationRequestSignal() != 0) return kDialogCancel;
  zwin::WindowSystem* system = System();
  if (!system || !system->RegisterClass({kDialogClass, true})) return kDialogCancel;
  zwin::ScreenRect area;
  zwin::ScreenRect ownerRect;
  const bool hasOwner = owner != 0 && system->IsWindow(owner);
  const zwin::MonitorHandle monitor =
      hasOwner ? system->MonitorOfWindow(owner) : system->PrimaryMonitor();
  if (!system->MonitorWorkRect(monitor, &area)) area = {0, 0, width_, height_};
  // Centred over the owner when it is shown, else on the monitor; kept inside the work area.
  if (hasOwner && system->IsVisible(owner) && system->GetRect(owner, &ownerRect)) {
    const int32_t cx = (ownerRect.left + ownerRect.right) / 2;
    const int32_t cy = (ownerRect.top + ownerRect.bottom) / 2;
    // The right and bottom limits are applied first and the left and top last, so a dialog larger
    // than the work area keeps its top left corner visible. In an area of 0 to 1000, a width of
    // 400 centred on 900 starts at 600, not 700.
    area = {std::max(area.left, std::min(cx - width_ / 2, area.right - width_)),
            std::max(area.top, std::min(cy - height_ / 2, area.bottom - height_)), 0, 0};
    area.right = area.left + width_;
    area.bottom = area.top + height_;
  }
  const int32_t x = area.left + (area.right - area.left - width_) / 2;
  const int32_t y = area.top + (area.bottom - area.top - height_) / 2;
  zwin::WindowParams params;
  params.className = kDialogClass;
  params.kind = hasOwner ? zwin::WindowKind::Tool : zwin::WindowKind::TopLevel;
  params.rect = {x, y, x + width_, y + height_};
  params.owner = hasOwner ? owner : 0;
  params.title = WideToUtf8(caption_);
  params.opaqueColor = 0;
  handler_ = std::make_shared<Handler>(this);
  window_ = system->Create(params, handler_);
  if (window_ == 0) {
    handler_.reset();
    return kDialogCancel;
  }
  // The order matters: OnInit runs with a window so it can set timers and texts, ApplyTheme then
  // takes the window's real DPI, and FitCaptions measures the final captions with that style.
  OnInit();
  ApplyTheme(true);
  appearanceListener_ = AddDialogAppearanceListener([this] { ApplyTheme(true); });
  FitCaptions();
  if (width_ != params.rect.right - params.rect.left) {
    // Wider for its captions: centred again where it was to show.
    const int32_t left =
        std::max(area.left, x - (width_ - (params.rect.right - params.rect.left)) / 2);
    system->SetRect(window_, {left, y, left + width_, y + height_});
  }

  // The application's windows (and the owner) take no input while the dialog shows.
  std::vector<zwin::WindowHandle> disabled;
  std::vector<zwin::WindowHandle> candidates = DialogAppWindows();
  candidates.push_back(owner);
  for (zwin::WindowHandle w : candidates) {
    // Only windows that are enabled now are disabled and remembered. One that an outer dialog has
    // already disabled is skipped, so closing this dialog does not wake it too early.
    if (w == 0 || w == window_ || !system->IsWindow(w) || !system->IsEnabled(w)) continue;
    if (std::find(disabled.begin(), disabled.end(), w) != disabled.end()) continue;
    system->Enable(w, false);
    disabled.push_back(w);
  }
  // OnInit may have chosen a focus already, and that choice is kept.
  if (!focus_) MoveFocus(true);
  system->Show(window_, zwin::ShowCommand::Show);
  system->SetFocus(window_);
  Repaint();
  // Puts this dialog at the head of the chain that Active and EndAll use; it is taken off right
  // after the loop.
  outer_ = g_active;
  g_active = this;
  const bool noQuit =
      system->RunNested([this, system] { return ended_ || !system->IsWindow(window_); });
  g_active = outer_;
  // The window went away without End, which counts as a cancel.
  if (!ended_) result_ = kDialogCancel;
  // Removed before the window is destroyed, so a theme change cannot reach a closing dialog. The
  // id is set to 0 so that the destructor does not remove it again.
  RemoveDialogAppearanceListener(appearanceListener_);
  appearanceListener_ = 0;
  if (system->IsWindow(window_)) {
    // The handler is still attached here, so the destroy event can run Destroyed. If the window is
    // already gone but window_ was never cleared, the branch below runs it by hand.
    system->Destroy(window_);
  } else if (window_) {
    Destroyed();
  }
  handler_->Detach();
  handler_.reset();
  window_ = 0;
  // Undoes just what was disabled above, skipping windows closed in the meantime. It comes before
  // the owner gets the focus back, so that the owner can take input again by then.
  for (zwin::WindowHandle w : disabled) {
    if (system->IsWindow(w)) system->Enable(w, true);
  }
  if (hasOwner && system->IsWindow(owner)) system->SetFocus(owner);
  return noQuit ? result_ : kDialogCancel;
}
