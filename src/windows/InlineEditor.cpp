#include "windows/InlineEditor.h"

#include <algorithm>
#include <utility>

#include "platform/window/VirtualKeys.h"
#include "platform/window/WindowHandler.h"
#include "platform/window/WindowSystem.h"

namespace {

constexpr const char* kHostClass = "zlvInlineEditHost";

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// A single-line editor takes no line breaks or other control characters.
std::u16string SingleLine(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    if (c >= 0x20 && c != 0x7F) out.push_back(c);
  }
  return out;
}

}  // namespace

bool CutToCharBoundary(std::u16string& text, size_t max) {
  if (text.size() <= max) return false;
  size_t n = max;
  if (n > 0 && IsHighSurrogate(text[n - 1]) && IsLowSurrogate(text[n])) --n;
  text.resize(n);
  return true;
}

class InlineEditHost::Handler : public zwin::WindowHandler {
 public:
  explicit Handler(InlineEditHost* host) : host_(host) {}
  void Detach() { host_ = nullptr; }
  void OnKey(zwin::WindowHandle, const zwin::KeyEvent& key) override {
    if (host_) host_->OnKey(key);
  }
  void OnTextInput(zwin::WindowHandle, const zwin::TextInputEvent& input) override {
    if (host_) host_->OnTextInput(input);
  }

 private:
  InlineEditHost* host_;
};

InlineEditHost::~InlineEditHost() { End(false); }

bool InlineEditHost::Begin(zwin::WindowHandle parent, const zwin::ScreenRect& rect,
                           std::u16string initial, int tag, CommitFn onCommit, CancelFn onCancel,
                           std::u16string cue, InlineEditColors colors) {
  if (Editing()) {
    ending_ = true;
    End(true);
  }
  zwin::WindowSystem* system = zwin::WindowSystem::Current();
  if (!system || !system->IsWindow(parent) || !onCommit) return false;
  if (!system->RegisterClass({kHostClass, false})) return false;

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

  window_ = window;
  parent_ = parent;
  handler_ = std::move(handler);
  tag_ = tag;
  CutToCharBoundary(initial, kInlineEditMaxChars);
  initial_ = std::move(initial);
  text_ = initial_;
  cue_ = std::move(cue);
  colors_ = colors;
  onCommit_ = std::move(onCommit);
  onCancel_ = std::move(onCancel);
  cut_ = false;
  SelectAll();  // empty text: caret at 0
  system->Show(window_, zwin::ShowCommand::Show);
  system->SetFocus(window_);
  return true;
}

void InlineEditHost::SelectAll() {
  anchor_ = 0;
  caret_ = text_.size();
}

void InlineEditHost::Commit(bool accept) {
  if (!Editing() || ending_) return;
  ending_ = true;
  if (!accept || !onCommit_) {
    End(true);
    return;
  }
  std::u16string text = text_;
  CutToCharBoundary(text, kInlineEditMaxChars);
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
  if (notifyCancel) cancel = std::move(onCancel_);
  onCommit_ = nullptr;
  onCancel_ = nullptr;
  if (handler_) handler_->Detach();
  handler_.reset();
  if (window_) {
    if (zwin::WindowSystem* system = zwin::WindowSystem::Current()) system->Destroy(window_);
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
  ending_ = false;
  // Last, so the callback may start a new edit.
  if (cancel) cancel();
}

void InlineEditHost::OnFocusMoved(zwin::WindowHandle focus) {
  if (!Editing() || ending_ || focus == window_) return;
  if (!composition_.empty()) return;  // the input method's own windows take the focus
  if (tag_ == kInlineEditCancelOnFocusLossTag) {
    Cancel();
  } else {
    Commit(true);
  }
}

void InlineEditHost::Insert(std::u16string_view raw) {
  std::u16string text = SingleLine(raw);
  const size_t start = SelectionStart();
  const size_t end = SelectionEnd();
  const size_t room = kInlineEditMaxChars - (text_.size() - (end - start));
  cut_ = CutToCharBoundary(text, room);
  text_.replace(start, end - start, text);
  caret_ = anchor_ = start + text.size();
}

void InlineEditHost::OnTextInput(const zwin::TextInputEvent& input) {
  if (!Editing()) return;
  if (input.composing) {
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
