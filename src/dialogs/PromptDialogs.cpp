#include "dialogs/PromptDialogs.h"

#include <algorithm>
#include <memory>

#include "dialogs/DialogCanvas.h"
#include "dialogs/ProgressWindow.h"
#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "platform/text/TextFlags.h"
#include "platform/text/TextLayout.h"
#include "platform/window/VirtualKeys.h"
#include "platform/window/WindowHandler.h"
#include "platform/window/WindowSystem.h"

namespace {

constexpr char kPromptClass[] = "ZelvoPrompt";
constexpr int32_t kNameWidth = 440;
constexpr int32_t kUrlWidth = 560;
constexpr int32_t kHeight = 138;
constexpr int32_t kInset = 16;
constexpr int32_t kRowY = kDialogCaptionHeight + 18;
constexpr int32_t kEditHeight = 28;
constexpr int32_t kEditPad = 6;
constexpr int32_t kLabelGap = 10;
constexpr int32_t kMinLabelWidth = 40;
constexpr int32_t kButtonWidth = 88;
constexpr int32_t kButtonHeight = 30;
constexpr int32_t kButtonGap = 8;
constexpr int32_t kBottomGap = 14;
constexpr int32_t kArrowWidth = 26;
constexpr int32_t kRowHeight = 24;
constexpr size_t kMaxVisibleRows = 8;
constexpr int32_t kCaretWidth = 1;
constexpr int kSelectionTextWhite = 0xFFFFFF;
constexpr int32_t kArrowHalf = 4;

PromptWindow* g_active = nullptr;

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

zwin::ScreenRect ToScreen(const DialogRect& r) { return {r.x, r.y, r.x + r.w, r.y + r.h}; }

class Prompt final : public PromptWindow {
 public:
  Prompt(bool url, std::u16string title, std::u16string label, std::u16string text,
         std::vector<std::u16string> history)
      : url_(url),
        max_(url ? kUrlPromptMaxChars : kNamePromptMaxChars),
        title_(std::move(title)),
        label_(std::move(label)),
        history_(std::move(history)),
        width_(url ? kUrlWidth : kNameWidth) {
    SetText(std::move(text));
    const int32_t measured =
        ztext::MeasureTextExtent(ztext::TextEngine::Instance(), DialogFont(), label_);
    labelWidth_ = std::max(measured + kLabelGap, kMinLabelWidth);
  }

  int Run(zwin::WindowHandle owner);

  // --- PromptWindow
  zwin::WindowHandle Window() const override { return window_; }
  const std::u16string& Text() const override { return text_; }
  size_t SelectionStart() const override { return std::min(anchor_, caret_); }
  size_t SelectionEnd() const override { return std::max(anchor_, caret_); }
  bool ListOpen() const override { return listOpen_; }
  void Render(std::vector<uint8_t>* bgra, int32_t* width, int32_t* height) const override;
  zwin::ScreenRect EditRect() const override { return ToScreen(Edit()); }
  zwin::ScreenRect OkRect() const override { return ToScreen(Ok()); }
  zwin::ScreenRect CancelRect() const override { return ToScreen(CancelButton()); }
  zwin::ScreenRect ArrowRect() const override { return ToScreen(Arrow()); }
  zwin::ScreenRect HistoryRowRect(size_t row) const override {
    const DialogRect list = List();
    return ToScreen(
        {list.x + 1, list.y + 1 + static_cast<int32_t>(row) * kRowHeight, list.w - 2, kRowHeight});
  }

  // --- input
  void OnKey(const zwin::KeyEvent& key);
  void OnText(const zwin::TextInputEvent& input);
  void OnMouse(const zwin::MouseEvent& event);
  void Paint();
  void End(int result) {
    result_ = result;
    done_ = true;
  }

 private:
  DialogRect Edit() const {
    const int32_t x = kInset + labelWidth_;
    return {x, kRowY, width_ - kInset - x, kEditHeight};
  }
  DialogRect Arrow() const {
    const DialogRect e = Edit();
    return url_ ? DialogRect{e.x + e.w - kArrowWidth, e.y, kArrowWidth, e.h} : DialogRect{};
  }
  DialogRect TextArea() const {
    const DialogRect e = Edit();
    const int32_t arrow = url_ ? kArrowWidth : 0;
    return {e.x + kEditPad, e.y + 1, e.w - 2 * kEditPad - arrow, e.h - 2};
  }
  DialogRect CancelButton() const {
    return {width_ - kInset - kButtonWidth, kHeight - kBottomGap - kButtonHeight, kButtonWidth,
            kButtonHeight};
  }
  DialogRect Ok() const {
    const DialogRect c = CancelButton();
    return {c.x - kButtonGap - kButtonWidth, c.y, kButtonWidth, kButtonHeight};
  }
  size_t VisibleRows() const { return std::min(history_.size(), kMaxVisibleRows); }
  DialogRect List() const {
    const DialogRect e = Edit();
    return {e.x, e.y + e.h, e.w, static_cast<int32_t>(VisibleRows()) * kRowHeight + 2};
  }
  int32_t Height() const {
    if (!listOpen_) return kHeight;
    const DialogRect l = List();
    return std::max(kHeight, l.y + l.h + kInset / 2);
  }

  int32_t Measure(size_t end) const {
    return ztext::MeasureTextExtent(ztext::TextEngine::Instance(), DialogFont(),
                                    std::u16string_view(text_).substr(0, end));
  }
  void SetText(std::u16string text) {
    text_.clear();
    Insert(text);
    SelectAll();
  }
  void SelectAll() {
    anchor_ = 0;
    caret_ = text_.size();
    Changed();
  }
  void Insert(std::u16string_view typed);
  void DeleteSelection();
  size_t Prev(size_t i) const {
    if (i == 0) return 0;
    --i;
    if (i > 0 && IsLow(text_[i]) && IsHigh(text_[i - 1])) --i;
    return i;
  }
  size_t Next(size_t i) const {
    if (i >= text_.size()) return text_.size();
    ++i;
    if (i < text_.size() && IsLow(text_[i]) && IsHigh(text_[i - 1])) ++i;
    return i;
  }
  void MoveCaret(size_t to, bool extend) {
    caret_ = to;
    if (!extend) anchor_ = to;
    Changed();
  }
  void Changed();
  void SetListOpen(bool open);
  void Pick(size_t row) {
    if (row >= history_.size()) return;
    const std::u16string& entry = history_[row];
    // Entries of 1 to 4095 characters replace the whole text.
    if (!entry.empty() && entry.size() < kUrlPromptMaxChars) SetText(entry);
    SetListOpen(false);
  }
  void Invalidate() {
    if (auto* s = zwin::WindowSystem::Current(); s && window_) s->Invalidate(window_);
  }

  bool url_;
  size_t max_;
  std::u16string title_;
  std::u16string label_;
  std::vector<std::u16string> history_;
  int32_t width_;
  int32_t labelWidth_ = kMinLabelWidth;
  zwin::WindowHandle window_ = 0;
  std::u16string text_;
  size_t caret_ = 0;
  size_t anchor_ = 0;
  int32_t scroll_ = 0;
  bool listOpen_ = false;
  size_t listHot_ = 0;
  bool okHot_ = false;
  bool cancelHot_ = false;
  bool closeHot_ = false;
  bool pressedOk_ = false;
  bool pressedCancel_ = false;
  bool done_ = false;
  int result_ = kPromptCancel;
};

class Handler final : public zwin::WindowHandler {
 public:
  explicit Handler(Prompt* prompt) : prompt_(prompt) {}
  void Detach() { prompt_ = nullptr; }
  void OnPaint(zwin::WindowHandle, zwin::PaintCause) override {
    if (prompt_) prompt_->Paint();
  }
  void OnKey(zwin::WindowHandle, const zwin::KeyEvent& key) override {
    if (prompt_) prompt_->OnKey(key);
  }
  void OnTextInput(zwin::WindowHandle, const zwin::TextInputEvent& input) override {
    if (prompt_) prompt_->OnText(input);
  }
  void OnMouse(zwin::WindowHandle, const zwin::MouseEvent& event) override {
    if (prompt_) prompt_->OnMouse(event);
  }
  bool OnCloseRequest(zwin::WindowHandle) override {
    if (prompt_) prompt_->End(kPromptCancel);
    return false;
  }

 private:
  Prompt* prompt_;
};

void Prompt::Insert(std::u16string_view typed) {
  DeleteSelection();
  std::u16string clean;
  for (char16_t c : typed) {
    if (c >= 0x20 && c != 0x7F) clean.push_back(c);
  }
  const size_t room = max_ > text_.size() ? max_ - text_.size() : 0;
  if (clean.size() > room) {
    size_t n = room;
    if (n > 0 && IsHigh(clean[n - 1])) --n;
    clean.resize(n);
  }
  text_.insert(caret_, clean);
  caret_ += clean.size();
  anchor_ = caret_;
  Changed();
}

void Prompt::DeleteSelection() {
  const size_t a = SelectionStart();
  const size_t b = SelectionEnd();
  if (a == b) return;
  text_.erase(a, b - a);
  caret_ = anchor_ = a;
}

void Prompt::Changed() {
  // Keeps the caret inside the visible part of the field.
  const int32_t visible = TextArea().w;
  const int32_t caretX = Measure(caret_);
  if (caretX - scroll_ > visible - kCaretWidth) scroll_ = caretX - visible + kCaretWidth;
  if (caretX < scroll_) scroll_ = caretX;
  scroll_ = std::max(scroll_, 0);
  Invalidate();
}

void Prompt::SetListOpen(bool open) {
  if (!url_ || history_.empty()) open = false;
  if (open == listOpen_) return;
  listOpen_ = open;
  listHot_ = 0;
  zwin::WindowSystem* system = zwin::WindowSystem::Current();
  zwin::ScreenRect r;
  if (system && window_ && system->GetRect(window_, &r)) {
    system->SetRect(window_, {r.left, r.top, r.left + width_, r.top + Height()});
  }
  Invalidate();
}

void Prompt::OnKey(const zwin::KeyEvent& key) {
  if (!key.down) return;
  const bool shift = (key.modifiers & zwin::kModShift) != 0;
  const bool control = (key.modifiers & zwin::kModControl) != 0;
  const bool alt = (key.modifiers & zwin::kModAlt) != 0;
  switch (key.virtualKey) {
    case zwin::kVkReturn:
      if (listOpen_) {
        Pick(listHot_);
      } else {
        End(kPromptOk);
      }
      return;
    case zwin::kVkEscape:
      if (listOpen_) {
        SetListOpen(false);
      } else {
        End(kPromptCancel);
      }
      return;
    case zwin::kVkDown:
      if (!listOpen_ || alt) {
        SetListOpen(!listOpen_ || !alt);
      } else if (listHot_ + 1 < VisibleRows()) {
        ++listHot_;
        Invalidate();
      }
      return;
    case zwin::kVkUp:
      if (listOpen_ && listHot_ > 0) {
        --listHot_;
        Invalidate();
      }
      return;
    case zwin::kVkLeft:
      MoveCaret(!shift && SelectionStart() != SelectionEnd() ? SelectionStart() : Prev(caret_),
                shift);
      return;
    case zwin::kVkRight:
      MoveCaret(!shift && SelectionStart() != SelectionEnd() ? SelectionEnd() : Next(caret_),
                shift);
      return;
    case zwin::kVkHome:
      MoveCaret(0, shift);
      return;
    case zwin::kVkEnd:
      MoveCaret(text_.size(), shift);
      return;
    case zwin::kVkBack:
      if (SelectionStart() == SelectionEnd()) anchor_ = Prev(caret_);
      DeleteSelection();
      Changed();
      return;
    case zwin::kVkDelete:
      if (SelectionStart() == SelectionEnd()) anchor_ = Next(caret_);
      DeleteSelection();
      Changed();
      return;
    default:
      break;
  }
  if (control && key.virtualKey == zwin::VkLetter('A')) SelectAll();
}

void Prompt::OnText(const zwin::TextInputEvent& input) {
  if (input.composing) return;
  Insert(input.text);
}

void Prompt::OnMouse(const zwin::MouseEvent& event) {
  zwin::WindowSystem* system = zwin::WindowSystem::Current();
  if (!system || !window_) return;
  const zwin::Point p = event.client;
  const DialogRect close = DialogCloseBox(width_);
  switch (event.kind) {
    case zwin::MouseKind::Move: {
      const bool ok = Ok().Contains(p);
      const bool cancel = CancelButton().Contains(p);
      const bool closeHot = close.Contains(p);
      bool repaint = ok != okHot_ || cancel != cancelHot_ || closeHot != closeHot_;
      okHot_ = ok;
      cancelHot_ = cancel;
      closeHot_ = closeHot;
      if (listOpen_ && List().Contains(p)) {
        const size_t row = static_cast<size_t>((p.y - List().y - 1) / kRowHeight);
        if (row < VisibleRows() && row != listHot_) {
          listHot_ = row;
          repaint = true;
        }
      }
      if (repaint) Invalidate();
      return;
    }
    case zwin::MouseKind::Leave:
      okHot_ = cancelHot_ = closeHot_ = false;
      Invalidate();
      return;
    case zwin::MouseKind::Down:
    case zwin::MouseKind::DoubleClick: {
      if (event.button != zwin::MouseButton::Left) return;
      if (listOpen_ && List().Contains(p)) {
        Pick(static_cast<size_t>((p.y - List().y - 1) / kRowHeight));
        return;
      }
      if (url_ && Arrow().Contains(p)) {
        SetListOpen(!listOpen_);
        return;
      }
      SetListOpen(false);
      if (Edit().Contains(p)) {
        if (event.kind == zwin::MouseKind::DoubleClick) {
          SelectAll();
          return;
        }
        // The caret goes to the nearest character boundary.
        const int32_t x = p.x - TextArea().x + scroll_;
        size_t best = 0;
        for (size_t i = 0; i <= text_.size(); i = Next(i)) {
          if (std::abs(Measure(i) - x) < std::abs(Measure(best) - x)) best = i;
          if (i == text_.size()) break;
        }
        MoveCaret(best, (event.modifiers & zwin::kModShift) != 0);
        return;
      }
      pressedOk_ = Ok().Contains(p);
      pressedCancel_ = CancelButton().Contains(p);
      if (pressedOk_ || pressedCancel_) system->SetCapture(window_);
      Invalidate();
      return;
    }
    case zwin::MouseKind::Up: {
      if (event.button != zwin::MouseButton::Left) return;
      system->ReleaseCapture();
      const bool ok = pressedOk_ && Ok().Contains(p);
      const bool cancel = (pressedCancel_ && CancelButton().Contains(p)) || close.Contains(p);
      pressedOk_ = pressedCancel_ = false;
      Invalidate();
      if (ok) End(kPromptOk);
      if (cancel) End(kPromptCancel);
      return;
    }
    case zwin::MouseKind::Wheel:
      return;
  }
}

void Prompt::Render(std::vector<uint8_t>* bgra, int32_t* width, int32_t* height) const {
  const DialogPalette& palette = CurrentDialogPalette();
  const int32_t h = Height();
  DialogCanvas canvas(width_, h);
  canvas.WindowFrame(palette, title_, closeHot_);
  canvas.Text({kInset, kRowY, labelWidth_, kEditHeight}, label_,
              DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS, palette.text);
  const DialogRect edit = Edit();
  canvas.Fill(edit, palette.editBackground);
  canvas.Frame(edit, kDialogAccent);
  const DialogRect area = TextArea();
  const int32_t textWidth = Measure(text_.size());
  const DialogRect line{area.x - scroll_, area.y, std::max(textWidth + 2, area.w) + scroll_,
                        area.h};
  const uint32_t flags = DT_SINGLELINE | DT_VCENTER;
  canvas.Text(line, text_, flags, palette.text, DialogFont(), area);
  if (SelectionStart() != SelectionEnd()) {
    const int32_t a = area.x - scroll_ + Measure(SelectionStart());
    const int32_t b = area.x - scroll_ + Measure(SelectionEnd());
    const int32_t left = std::max(a, area.x);
    const int32_t right = std::min(b, area.x + area.w);
    if (right > left) {
      const DialogRect sel{left, area.y + 3, right - left, area.h - 6};
      canvas.Fill(sel, kDialogAccent);
      canvas.Text(line, text_, flags, kSelectionTextWhite, DialogFont(), sel);
    }
  } else {
    const int32_t x = area.x - scroll_ + Measure(caret_);
    canvas.Fill({x, area.y + 5, kCaretWidth, area.h - 10}, palette.text);
  }
  if (url_) {
    const DialogRect arrow = Arrow();
    canvas.Fill({arrow.x, arrow.y + 1, arrow.w - 1, arrow.h - 2},
                MixColour(palette.editBackground, palette.button, 160));
    canvas.Fill({arrow.x, arrow.y + 4, 1, arrow.h - 8}, palette.buttonBorder);
    const int32_t cx = arrow.x + arrow.w / 2;
    const int32_t cy = arrow.y + arrow.h / 2 - 1;
    for (int32_t i = 0; i <= kArrowHalf; ++i) {
      canvas.Fill({cx - kArrowHalf + i, cy + i, 2 * (kArrowHalf - i) + 1, 1}, palette.text);
    }
  }
  canvas.Button(palette, Ok(), Localize("dlg.settings.ok"), okHot_, pressedOk_, true, true);
  canvas.Button(palette, CancelButton(), Localize("dlg.settings.cancel"), cancelHot_,
                pressedCancel_, true, false);
  if (listOpen_) {
    const DialogRect list = List();
    canvas.Fill(list, palette.editBackground);
    canvas.Frame(list, palette.buttonBorder);
    for (size_t i = 0; i < VisibleRows(); ++i) {
      const zwin::ScreenRect r = HistoryRowRect(i);
      const DialogRect row{r.left, r.top, r.right - r.left, r.bottom - r.top};
      const bool hot = i == listHot_;
      if (hot) canvas.Fill(row, kDialogAccent);
      canvas.Text({row.x + kEditPad, row.y, row.w - 2 * kEditPad, row.h}, history_[i],
                  DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS,
                  hot ? static_cast<uint32_t>(kSelectionTextWhite) : palette.text);
    }
  }
  *bgra = canvas.Pixels();
  *width = width_;
  *height = h;
}

void Prompt::Paint() {
  zwin::WindowSystem* system = zwin::WindowSystem::Current();
  if (!system || !window_) return;
  std::vector<uint8_t> pixels;
  int32_t w = 0;
  int32_t h = 0;
  Render(&pixels, &w, &h);
  int32_t cw = 0;
  int32_t ch = 0;
  // A frame goes out only at the window's size (a resize may still be on its way).
  if (!system->GetClientSize(window_, &cw, &ch) || cw != w || ch != h) return;
  const std::shared_ptr<zwin::Window> target = system->Find(window_);
  if (!target) return;
  zgpu::RenderFrameView view;
  view.pixels = pixels.data();
  view.width = w;
  view.height = h;
  view.stride = w * static_cast<int32_t>(sizeof(uint32_t));
  view.immediate = true;
  target->TakeFrame(view);
}

int Prompt::Run(zwin::WindowHandle owner) {
  zwin::WindowSystem* system = zwin::WindowSystem::Current();
  if (!system || !system->RegisterClass({kPromptClass, false})) return kPromptCancel;
  zwin::ScreenRect work;
  const zwin::MonitorHandle monitor = owner != 0 && system->IsWindow(owner)
                                          ? system->MonitorOfWindow(owner)
                                          : system->PrimaryMonitor();
  if (!system->MonitorWorkRect(monitor, &work)) work = {0, 0, width_, kHeight};
  const int32_t x = work.left + (work.right - work.left - width_) / 2;
  const int32_t y = work.top + (work.bottom - work.top - kHeight) / 2;
  zwin::WindowParams params;
  params.className = kPromptClass;
  params.kind = owner != 0 ? zwin::WindowKind::Tool : zwin::WindowKind::TopLevel;
  params.rect = {x, y, x + width_, y + kHeight};
  params.owner = owner;
  params.title = WideToUtf8(title_);
  auto handler = std::make_shared<Handler>(this);
  window_ = system->Create(params, handler);
  if (window_ == 0) return kPromptCancel;

  std::vector<zwin::WindowHandle> disabled;
  std::vector<zwin::WindowHandle> candidates = DialogAppWindows();
  candidates.push_back(owner);
  for (zwin::WindowHandle w : candidates) {
    if (w == 0 || !system->IsWindow(w) || !system->IsEnabled(w)) continue;
    if (std::find(disabled.begin(), disabled.end(), w) != disabled.end()) continue;
    system->Enable(w, false);
    disabled.push_back(w);
  }
  system->Show(window_, zwin::ShowCommand::Show);
  system->SetFocus(window_);
  Changed();
  PromptWindow* outer = g_active;
  g_active = this;
  const bool noQuit =
      system->RunNested([this, system] { return done_ || !system->IsWindow(window_); });
  g_active = outer;
  handler->Detach();
  if (system->IsWindow(window_)) system->Destroy(window_);
  window_ = 0;
  for (zwin::WindowHandle w : disabled) {
    if (system->IsWindow(w)) system->Enable(w, true);
  }
  if (owner != 0 && system->IsWindow(owner)) system->SetFocus(owner);
  return noQuit && done_ ? result_ : kPromptCancel;
}

std::u16string OrDefault(const std::u16string& given, const char* key) {
  return given.empty() ? std::u16string(Localize(key)) : given;
}

}  // namespace

PromptWindow* ActivePrompt() { return g_active; }

int ShowNamePrompt(zwin::WindowHandle owner, const PromptDialogArgs& args) {
  Prompt prompt(false, OrDefault(args.title, "dlg.name_prompt.title"),
                OrDefault(args.label, "dlg.name_prompt.label"),
                args.value ? *args.value : std::u16string(), {});
  const int result = prompt.Run(owner);
  if (result == kPromptOk && args.value) *args.value = prompt.Text();
  return result;
}

int ShowUrlPrompt(zwin::WindowHandle owner, const UrlPromptDialogArgs& args) {
  std::vector<std::u16string> history;
  if (args.history) {
    for (const std::u16string& entry : *args.history) {
      if (!entry.empty()) history.push_back(entry);
    }
  }
  Prompt prompt(true, OrDefault(args.title, "dlg.open_url.title"),
                OrDefault(args.label, "dlg.open_url.label"),
                args.value ? *args.value : std::u16string(), std::move(history));
  const int result = prompt.Run(owner);
  if (result == kPromptOk && args.value) *args.value = prompt.Text();
  return result;
}
