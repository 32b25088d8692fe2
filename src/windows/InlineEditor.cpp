/*
 * Runs a one-line text editor in a tool window of its own. Handler passes the window's events to
 * the host, which changes text_, caret_ and anchor_; Render draws that state into an image and
 * Paint hands it to the window. The selection lies between anchor_ and caret_, and text the input
 * method is still composing stays in composition_ until it is final. An edit finishes in End,
 * which destroys the window and resets the state, while ending_ keeps a focus change from
 * finishing it a second time.
 */
#include "windows/InlineEditor.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "lib/icu/Bidi.h"
#include "platform/text/TextLayout.h"
#include "platform/window/VirtualKeys.h"
#include "platform/window/WindowHandler.h"
#include "platform/window/WindowSystem.h"
#include "windows/DialogTheme.h"
#include "windows/MenuPaint.h"

namespace {

constexpr const char* kHostClass = "zlvInlineEditHost";
constexpr int32_t kTextPad = 4;            // the text's inset from the box's left and right
constexpr uint32_t kSelection = 0xD77800;  // 0x00BBGGRR of #0078D7
constexpr uint32_t kSelectedText = 0xFFFFFF;
constexpr double kBorderMix = 0.55;
constexpr double kCueMix = 0.5;

int32_t Measure(const ztext::FontSpec& font, std::u16string_view text) {
  return ztext::MeasureTextExtent(ztext::TextEngine::Instance(), font, text);
}

// Measures pieces of the text (which must outlive the result).
zicu::MeasurePiece PieceMeasure(const ztext::FontSpec& font, std::u16string_view text) {
  // The font is captured by reference, so it must outlive the result as the text must.
  return [&font, text](size_t from, size_t to) {
    return to > from ? Measure(font, text.substr(from, to - from)) : 0;
  };
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// A single-line editor takes no line breaks or other control characters.
std::u16string SingleLine(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    // Dropped characters leave no space behind: "a", a tab and "b" become "ab".
    if (c >= 0x20 && c != 0x7F) out.push_back(c);
  }
  return out;
}

}  // namespace

// Cuts to at most max UTF-16 units and tells whether it did. When the limit falls between the
// halves of a surrogate pair, the whole pair goes: "a" followed by one emoji is 3 units, and with
// max 2 only "a" remains. Reading text[n] is in range because the size is known to exceed max.
bool CutToCharBoundary(std::u16string& text, size_t max) {
  if (text.size() <= max) return false;
  size_t n = max;
  if (n > 0 && IsHighSurrogate(text[n - 1]) && IsLowSurrogate(text[n])) --n;
  text.resize(n);
  return true;
}

// Holds a plain pointer to the host, which End clears through Detach. A key or a text event can
// finish the edit, so host_ is tested again before each repaint.
class InlineEditHost::Handler : public zwin::WindowHandler {
 public:
  explicit Handler(InlineEditHost* host) : host_(host) {}
  void Detach() { host_ = nullptr; }
  void OnKey(zwin::WindowHandle, const zwin::KeyEvent& key) override {
    if (host_) host_->OnKey(key);
    if (host_) host_->Repaint();
  }
  void OnTextInput(zwin::WindowHandle, const zwin::TextInputEvent& input) override {
    if (host_) host_->OnTextInput(input);
    if (host_) host_->Repaint();
  }
  void OnPaint(zwin::WindowHandle, zwin::PaintCause) override {
    if (host_) host_->Paint();
  }
  void OnMouse(zwin::WindowHandle, const zwin::MouseEvent& e) override {
    if (!host_ || e.button != zwin::MouseButton::Left) return;
    if (e.kind == zwin::MouseKind::Down) {
      host_->OnClick(e.client.x, (e.modifiers & zwin::kModShift) != 0);
    } else if (e.kind == zwin::MouseKind::DoubleClick) {
      host_->SelectAll();
    } else {
      return;
    }
    if (host_) host_->Repaint();
  }

 private:
  InlineEditHost* host_;
};

// Closes the window without the cancel callback, so the owner is not called back while the host is
// being destroyed.
InlineEditHost::~InlineEditHost() { End(false); }

bool InlineEditHost::Begin(zwin::WindowHandle parent, const zwin::ScreenRect& rect,
                           std::u16string initial, int tag, CommitFn onCommit, CancelFn onCancel,
                           std::u16string cue, InlineEditColors colors) {
  // An edit still open is cancelled first, even if the new one then fails to start. With ending_
  // set, the focus change caused by closing the old window cannot commit it.
  if (Editing()) {
    ending_ = true;
    End(true);
  }
  zwin::WindowSystem* system = zwin::WindowSystem::Current();
  if (!system || !system->IsWindow(parent) || !onCommit) return false;
  if (!system->RegisterClass({kHostClass, false})) return false;

  // To reach the minimum size the box grows to the right and downwards; its left and top stay
  // where the caller put them.
  const int32_t width = std::max(rect.right - rect.left, kInlineEditMinWidth);
  const int32_t height = std::max(rect.bottom - rect.top, kInlineEditMinHeight);
  zwin::WindowParams params;
  params.className = kHostClass;
  params.kind = zwin::WindowKind::Tool;
  params.rect = {rect.left, rect.top, rect.left + width, rect.top + height};
  params.owner = parent;
  auto handler = std::make_shared<Handler>(this);
  const zwin::WindowHandle window = system->Create(params, handler);
  if (!window) return false;

  // The members are filled only once the window exists, so a failure above leaves no half-open
  // edit.
  window_ = window;
  parent_ = parent;
  handler_ = std::move(handler);
  tag_ = tag;
  // Cut before it is kept, since Commit cuts the text the same way before comparing. An overlong
  // initial text that nobody edited therefore still counts as unchanged.
  CutToCharBoundary(initial, kInlineEditMaxChars);
  initial_ = std::move(initial);
  text_ = initial_;
  cue_ = std::move(cue);
  colors_ = colors;
  onCommit_ = std::move(onCommit);
  onCancel_ = std::move(onCancel);
  cut_ = false;
  SelectAll();  // empty text: caret at 0
  // The text and selection are in place by now, because showing and focusing the window can bring
  // events back to this host.
  system->Show(window_, zwin::ShowCommand::Show);
  system->SetFocus(window_);
  return true;
}

void InlineEditHost::SetLook(bool dark, ztext::FontSpec font) {
  dark_ = dark;
  font_ = std::move(font);
  Repaint();
}

void InlineEditHost::Repaint() {
  if (!window_) return;
  if (zwin::WindowSystem* system = zwin::WindowSystem::Current()) system->Invalidate(window_);
}

bool InlineEditHost::Render(MenuImage* out) const {
  zwin::WindowSystem* system = zwin::WindowSystem::Current();
  int32_t width = 0;
  int32_t height = 0;
  if (!window_ || !system || !system->GetClientSize(window_, &width, &height) || width < 1 ||
      height < 1) {
    return false;
  }
  const DialogPalette palette = DialogPaletteFor(dark_);
  // A negative colour means the caller set none, and the dialog palette's is used.
  const uint32_t background =
      colors_.background >= 0 ? static_cast<uint32_t>(colors_.background) : palette.editBackground;
  const uint32_t ink = colors_.text >= 0 ? static_cast<uint32_t>(colors_.text) : palette.text;
  out->width = width;
  out->height = height;
  out->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
  MenuImage& image = *out;
  // Filling the whole box and then all but its outer pixel leaves a border one pixel wide.
  FillMenuRect(image, 0, 0, width, height, LerpColor(background, ink, kBorderMix));
  FillMenuRect(image, 1, 1, width - 1, height - 1, background);

  // What shows: the text with the composition at the caret.
  const std::u16string shown = text_.substr(0, caret_) + composition_ + text_.substr(caret_);
  const int32_t room = std::max(1, width - 2 * kTextPad);
  const size_t caretAt = caret_ + composition_.size();
  const int32_t caretX = zicu::CaretX(shown, caretAt, PieceMeasure(font_, shown));
  const int32_t scroll = ScrollFor(width);
  const int32_t left = kTextPad - scroll;
  const int32_t top = 1;
  const int32_t lineHeight = height - 2;
  if (shown.empty()) {
    if (!cue_.empty()) {
      DrawMenuText(image, font_, cue_, kTextPad, top, room, lineHeight,
                   LerpColor(ink, background, kCueMix));
    }
  } else {
    DrawMenuText(image, font_, shown, left, top, width - left, lineHeight, ink);
  }
  // Selection offsets count in text_, which equals the shown text only while there is no
  // composition.
  if (composition_.empty() && SelectionStart() != SelectionEnd()) {
    // The selected characters where they are drawn: right-to-left text within the line splits
    // the selection into a span per run. The line drawn in the selection's colours shows through
    // the spans.
    MenuImage selected;
    selected.width = width;
    selected.height = height;
    selected.pixels.assign(image.pixels.size(), 0);
    FillMenuRect(selected, 0, 0, width, height, kSelection);
    DrawMenuText(selected, font_, shown, left, top, width - left, lineHeight, kSelectedText);
    for (const zicu::VisualSpan& span :
         zicu::RangeSpans(shown, SelectionStart(), SelectionEnd(), PieceMeasure(font_, shown))) {
      // Spans are clipped to the inside of the border. One that is scrolled out of view ends with
      // x0 >= x1 and copies nothing.
      const int32_t x0 = std::max(left + span.left, 1);
      const int32_t x1 = std::min(left + span.right, width - 1);
      for (int32_t y = 2; x0 < x1 && y < height - 2; ++y) {
        const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width) + x0) * 4;
        std::copy_n(selected.pixels.begin() + static_cast<ptrdiff_t>(at), (x1 - x0) * 4,
                    image.pixels.begin() + static_cast<ptrdiff_t>(at));
      }
    }
  }
  if (!composition_.empty()) {
    // The composition is underlined where its characters are drawn: within right-to-left text
    // the underline splits into a span per run, as the selection does.
    for (const zicu::VisualSpan& span :
         zicu::RangeSpans(shown, caret_, caretAt, PieceMeasure(font_, shown))) {
      FillMenuRect(image, std::max(left + span.left, 1), height - 4,
                   std::min(left + span.right, width - 1), height - 3, ink);
    }
  }
  const int32_t cx = left + caretX;
  // The caret is one pixel wide, stands after any composition and is left out where it would cover
  // the border.
  if (cx >= 1 && cx < width - 1) FillMenuRect(image, cx, 3, cx + 1, height - 3, ink);
  return true;
}

// The scroll is worked out from the caret each time and not stored. At width 100 the room is 92,
// so a caret at 120 gives 120 - 92 + 1 = 29 and is drawn at 4 + 120 - 29 = 95, the last pixel of
// the room. It is 0 while the caret fits.
int32_t InlineEditHost::ScrollFor(int32_t width) const {
  const std::u16string shown = text_.substr(0, caret_) + composition_ + text_.substr(caret_);
  const int32_t room = std::max(1, width - 2 * kTextPad);
  const int32_t caretX =
      zicu::CaretX(shown, caret_ + composition_.size(), PieceMeasure(font_, shown));
  return std::max(0, caretX - room + 1);
}

// Undoes the offset Render draws with: at a scroll of 29, a click at 50 is 50 - 4 + 29 = 75 in the
// text. Clicks during a composition are ignored, since the line then shows characters that text_
// does not hold.
void InlineEditHost::OnClick(int32_t clientX, bool extend) {
  zwin::WindowSystem* system = zwin::WindowSystem::Current();
  int32_t width = 0;
  int32_t height = 0;
  if (!Editing() || !composition_.empty() || !system ||
      !system->GetClientSize(window_, &width, &height)) {
    return;
  }
  // The character boundary the click stands for, in the text as it is scrolled now.
  const int32_t x = clientX - kTextPad + ScrollFor(width);
  const size_t best = zicu::OffsetAtX(text_, x, PieceMeasure(font_, text_));
  caret_ = best;
  // Keeping the anchor makes a shifted click stretch the selection to the new caret.
  if (!extend) anchor_ = best;
}

void InlineEditHost::Paint() {
  MenuImage image;
  if (!Render(&image)) return;
  zwin::WindowSystem* system = zwin::WindowSystem::Current();
  if (const auto object = system ? system->Find(window_) : nullptr) {
    zgpu::RenderFrameView frame;
    // The frame points into the local image, whose pixels last only until this method returns.
    frame.pixels = image.pixels.data();
    frame.width = image.width;
    frame.height = image.height;
    frame.stride = image.Stride();
    frame.immediate = true;
    object->TakeFrame(frame);
  }
}

void InlineEditHost::SelectAll() {
  anchor_ = 0;
  caret_ = text_.size();
}

void InlineEditHost::Commit(bool accept) {
  if (!Editing() || ending_) return;
  // Set before the callback runs: if the callback opens a window of its own, the lost focus
  // reaches OnFocusMoved, which would otherwise commit again.
  ending_ = true;
  if (!accept || !onCommit_) {
    End(true);
    return;
  }
  std::u16string text = text_;
  CutToCharBoundary(text, kInlineEditMaxChars);
  // Unchanged text ends as a cancel, so onCancel_ is called and onCommit_ is not.
  if (text == initial_) {
    End(true);
    return;
  }
  if (onCommit_(text)) {
    End(false);
    return;
  }
  // Refused: the callback said why; the edit goes on with everything selected.
  ending_ = false;
  // The callback may have closed the edit itself, so this is checked before the focus is taken
  // back.
  if (Editing()) {
    if (zwin::WindowSystem* system = zwin::WindowSystem::Current()) system->SetFocus(window_);
    SelectAll();
  }
}

void InlineEditHost::Cancel() {
  if (!Editing() || ending_) return;
  ending_ = true;
  End(true);
}

void InlineEditHost::End(bool notifyCancel) {
  CancelFn cancel;
  // Moved to a local because the members are cleared below while the call itself comes at the very
  // end.
  if (notifyCancel) cancel = std::move(onCancel_);
  onCommit_ = nullptr;
  onCancel_ = nullptr;
  // Detached before the window is destroyed, so events raised by its destruction no longer reach
  // the host.
  if (handler_) handler_->Detach();
  handler_.reset();
  if (window_) {
    if (zwin::WindowSystem* system = zwin::WindowSystem::Current()) {
      // The keys go back to the window the editor was opened over, not to nowhere.
      const bool focused = system->Focus() == window_;
      // The focus had to be read before this call, which takes the window away. The parent is
      // checked because it may be gone too.
      system->Destroy(window_);
      if (focused && system->IsWindow(parent_)) system->SetFocus(parent_);
    }
  }
  window_ = 0;
  parent_ = 0;
  tag_ = -1;
  initial_.clear();
  text_.clear();
  composition_.clear();
  cue_.clear();
  caret_ = anchor_ = 0;
  colors_ = {};
  // Cleared only after the focus has moved, so a Commit or Cancel in progress stays guarded until
  // then.
  ending_ = false;
  // Last, so the callback may start a new edit.
  if (cancel) cancel();
}

void InlineEditHost::OnFocusMoved(zwin::WindowHandle focus) {
  if (!Editing() || ending_ || focus == window_) return;
  if (!composition_.empty()) return;  // the input method's own windows take the focus
  // Losing the focus normally accepts the text. If the commit callback refuses it, Commit takes
  // the focus back and the edit goes on.
  if (tag_ == kInlineEditCancelOnFocusLossTag) {
    Cancel();
  } else {
    Commit(true);
  }
}

// Replaces the selection, or inserts at the caret if there is none. Inserting nothing is how
// Backspace and Delete remove a selection.
void InlineEditHost::Insert(std::u16string_view raw) {
  std::u16string text = SingleLine(raw);
  const size_t start = SelectionStart();
  const size_t end = SelectionEnd();
  // The selected characters make room for the new ones: with 10 units of text and 4 selected, the
  // limit minus 6 is free. This cannot wrap below zero, as Begin and Insert both keep text_ within
  // the limit.
  const size_t room = kInlineEditMaxChars - (text_.size() - (end - start));
  cut_ = CutToCharBoundary(text, room);
  text_.replace(start, end - start, text);
  caret_ = anchor_ = start + text.size();
}

void InlineEditHost::OnTextInput(const zwin::TextInputEvent& input) {
  if (!Editing()) return;
  if (input.composing) {
    // Each composing event replaces the whole composition. The selection in text_ stays until the
    // final text arrives and Insert overwrites it.
    composition_ = input.text;
    return;
  }
  composition_.clear();
  Insert(input.text);
}

void InlineEditHost::OnKey(const zwin::KeyEvent& key) {
  if (!Editing() || !key.down) return;
  // Keys of a running composition belong to the input method.
  if (!composition_.empty()) return;
  const bool shift = (key.modifiers & zwin::kModShift) != 0;
  auto moveTo = [&](size_t pos) {
    // With Shift the anchor stays, so the selection grows or shrinks from that end.
    caret_ = pos;
    if (!shift) anchor_ = pos;
  };
  switch (key.virtualKey) {
    case zwin::kVkReturn:
      Commit(true);
      break;
    case zwin::kVkEscape:
      Cancel();
      break;
    case zwin::kVkBack:
      if (anchor_ != caret_) {
        Insert({});
      } else if (caret_ > 0) {
        size_t from = caret_ - 1;
        // Both halves of a surrogate pair go together, since a lone half is not a valid character.
        if (from > 0 && IsLowSurrogate(text_[from]) && IsHighSurrogate(text_[from - 1])) --from;
        text_.erase(from, caret_ - from);
        caret_ = anchor_ = from;
      }
      break;
    case zwin::kVkDelete:
      if (anchor_ != caret_) {
        Insert({});
      } else if (caret_ < text_.size()) {
        size_t to = caret_ + 1;
        if (to < text_.size() && IsHighSurrogate(text_[caret_]) && IsLowSurrogate(text_[to])) ++to;
        text_.erase(caret_, to - caret_);
      }
      break;
    case zwin::kVkLeft:
      // Without Shift, an arrow key first collapses the selection to one of its ends and moves no
      // further. Left and right follow the stored order of the text, also within right-to-left
      // runs.
      if (!shift && anchor_ != caret_) {
        moveTo(SelectionStart());
      } else if (caret_ > 0) {
        size_t p = caret_ - 1;
        if (p > 0 && IsLowSurrogate(text_[p]) && IsHighSurrogate(text_[p - 1])) --p;
        moveTo(p);
      }
      break;
    case zwin::kVkRight:
      if (!shift && anchor_ != caret_) {
        moveTo(SelectionEnd());
      } else if (caret_ < text_.size()) {
        size_t p = caret_ + 1;
        // Steps over the second half of a pair: from 0 before an emoji the caret goes to 2.
        if (p < text_.size() && IsLowSurrogate(text_[p])) ++p;
        moveTo(p);
      }
      break;
    case zwin::kVkHome:
      moveTo(0);
      break;
    case zwin::kVkEnd:
      moveTo(text_.size());
      break;
    default:
      if (key.virtualKey == zwin::VkLetter('A') && (key.modifiers & zwin::kModControl)) SelectAll();
      break;
  }
}
