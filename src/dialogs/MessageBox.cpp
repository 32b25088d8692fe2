#include "dialogs/MessageBox.h"

#include <algorithm>
#include <cstdio>

#include "dialogs/DialogWindow.h"
#include "dialogs/EqDialog.h"
#include "dialogs/SettingsDialog.h"
#include "dialogs/TagEditorDialog.h"
#include "foundation/Localization.h"
#include "foundation/RuntimeLog.h"
#include "lib/text/TerminalText.h"
#include "lib/text/Utf.h"
#include "platform/text/TextFlags.h"
#include "platform/text/TextLayout.h"
#include "platform/window/WindowSystem.h"

namespace {

constexpr int32_t kIconSize = 32;
constexpr int32_t kInset = 20;
constexpr int32_t kTextGap = 14;
constexpr int32_t kMinTextWidth = 200;
constexpr int32_t kMaxTextWidth = 460;
constexpr int32_t kButtonWidth = 88;
constexpr int32_t kButtonHeight = 28;
constexpr int32_t kButtonGap = 8;
constexpr int32_t kButtonBand = 52;
constexpr int32_t kIconId = 20;
constexpr int32_t kTextId = 65535;
constexpr int32_t kGlyphPen = 3;
// Icon colours 0x00BBGGRR.
constexpr uint32_t kErrorRed = 0x2311E8;
constexpr uint32_t kWarningAmber = 0x00B9FF;
constexpr uint32_t kInfoBlue = 0xD77800;
constexpr uint32_t kGlyphWhite = 0xFFFFFF;
constexpr uint32_t kGlyphDark = 0x202020;
// The text's lines as the label lays them out.
constexpr uint32_t kTextFlags = DT_WORDBREAK | DT_EDITCONTROL | DT_CALCRECT | DT_NOPREFIX;
constexpr char16_t kEllipsis[] = u"\u2026";
// No glyph of the dialog font is narrower than this: a line of the widest text holds at most
// kMaxTextWidth / kNarrowestGlyph characters that take room.
constexpr int32_t kNarrowestGlyph = 2;
// The characters a line of the widest text usually holds (more than a line of words does).
constexpr size_t kTypicalLineLength = 80;
// The most of a box's line the terminal is told.
constexpr size_t kMaxEchoBytes = 8192;
// A box's text with no work area to go by stays within this height.
constexpr int32_t kFallbackTextHeight = 600;

MessageBoxScript g_script;  // UI thread

// The round icon with its glyph.
class MessageIcon final : public DialogControl {
 public:
  MessageIcon(DialogRect rect, MessageBoxIcon icon)
      : DialogControl(kIconId, rect, {}), icon_(icon) {}
  ControlKind Kind() const override { return ControlKind::Label; }
  void Paint(DialogCanvas& canvas, DialogControlHost&, bool) const override {
    const DialogRect& r = Rect();
    const uint32_t fill = icon_ == MessageBoxIcon::Error     ? kErrorRed
                          : icon_ == MessageBoxIcon::Warning ? kWarningAmber
                                                             : kInfoBlue;
    const uint32_t glyph = icon_ == MessageBoxIcon::Warning ? kGlyphDark : kGlyphWhite;
    canvas.FillCircle(r, fill);
    const int32_t cx = r.x + r.w / 2;
    const int32_t q = r.w / 4;
    switch (icon_) {
      case MessageBoxIcon::Error:
        canvas.Line(r.x + q + 2, r.y + q + 2, r.x + r.w - q - 3, r.y + r.h - q - 3, glyph,
                    kGlyphPen);
        canvas.Line(r.x + r.w - q - 3, r.y + q + 2, r.x + q + 2, r.y + r.h - q - 3, glyph,
                    kGlyphPen);
        break;
      case MessageBoxIcon::Warning:
        canvas.Fill({cx - 1, r.y + q, kGlyphPen, r.h / 2 - 2}, glyph);
        canvas.Fill({cx - 1, r.y + r.h - q - 1, kGlyphPen, kGlyphPen}, glyph);
        break;
      case MessageBoxIcon::Information:
        canvas.Fill({cx - 1, r.y + q - 2, kGlyphPen, kGlyphPen}, glyph);
        canvas.Fill({cx - 1, r.y + q + 3, kGlyphPen, r.h / 2 - 2}, glyph);
        break;
      case MessageBoxIcon::Question:
        canvas.Text(r, u"?", DT_SINGLELINE | DT_CENTER | DT_VCENTER, glyph, DialogFont(22, 700));
        break;
    }
  }

 private:
  MessageBoxIcon icon_;
};

class MessageBoxDialog final : public DialogWindow {
 public:
  MessageBoxDialog(const MessageBoxRequest& request, int32_t textWidth, int32_t textHeight)
      : DialogWindow("message", request.caption, kInset * 2 + kIconSize + kTextGap + textWidth,
                     kInset * 2 + std::max(kIconSize, textHeight) + kButtonBand),
        request_(request),
        textWidth_(textWidth),
        textHeight_(textHeight) {}

 protected:
  void OnInit() override {
    const int32_t top = kDialogCaptionHeight + kInset;
    Add(std::make_unique<MessageIcon>(DialogRect{kInset, top, kIconSize, kIconSize},
                                      request_.icon));
    const int32_t textY = top + std::max(0, (kIconSize - textHeight_) / 2);
    Add(std::make_unique<DialogLabel>(
        kTextId, DialogRect{kInset + kIconSize + kTextGap, textY, textWidth_, textHeight_},
        request_.text, DialogLabel::Align::Left, true));
    const int32_t y = WindowHeight() - kButtonBand + (kButtonBand - kButtonHeight) / 2;
    int32_t x = WindowWidth() - kInset - kButtonWidth;
    if (request_.buttons == MessageBoxButtons::YesNo) {
      const DialogRect no{x, y, kButtonWidth, kButtonHeight};
      const DialogRect yes{x - kButtonGap - kButtonWidth, y, kButtonWidth, kButtonHeight};
      SetFocusTo(Add(
          std::make_unique<DialogButton>(kMessageBoxYes, yes, Localize("dlg.msgbox.yes"), true)));
      Add(std::make_unique<DialogButton>(kMessageBoxNo, no, Localize("dlg.msgbox.no")));
    } else {
      SetFocusTo(Add(std::make_unique<DialogButton>(kMessageBoxOk,
                                                    DialogRect{x, y, kButtonWidth, kButtonHeight},
                                                    Localize("dlg.settings.ok"), true)));
    }
  }
  void OnCommand(int32_t id, DialogNotify code) override {
    if (code == DialogNotify::Clicked && id != kIconId) End(id);
  }
  void OnCancel() override {
    End(request_.buttons == MessageBoxButtons::YesNo ? kMessageBoxNo : kMessageBoxOk);
  }

 private:
  MessageBoxRequest request_;
  int32_t textWidth_;
  int32_t textHeight_;
};

int FallbackAnswer(const MessageBoxRequest& r) {
  return r.buttons == MessageBoxButtons::YesNo ? kMessageBoxNo : kMessageBoxOk;
}

// "caption: text", as the log and the terminal are told a box.
std::string MessageLine(const MessageBoxRequest& r) {
  return WideToUtf8(r.caption) + ": " + WideToUtf8(r.text);
}

ztext::TextExtent LayText(std::u16string_view text, int32_t width) {
  return ztext::DrawText(ztext::TextEngine::Instance(), DialogFont(), text, width, 1, kTextFlags,
                         nullptr);
}

// The length of text's start of at most limit units that splits no surrogate pair.
size_t WholeCharacters(std::u16string_view text, size_t limit) {
  if (limit >= text.size()) return text.size();
  if (limit > 0 && text[limit] >= 0xDC00 && text[limit] <= 0xDFFF && text[limit - 1] >= 0xD800 &&
      text[limit - 1] <= 0xDBFF)
    --limit;
  return limit;
}

// The first n units of text with an ellipsis after them, blanks and line ends before it dropped.
std::u16string CutWithEllipsis(std::u16string_view text, size_t n) {
  while (n > 0 && (text[n - 1] == u' ' || text[n - 1] == u'\n' || text[n - 1] == u'\r')) --n;
  std::u16string cut(text.substr(0, n));
  cut += kEllipsis;
  return cut;
}

// The height the box's text may take: the work area of the monitor the box opens on, less the
// caption band, the margins and the buttons' band.
int32_t MaxTextHeight(zwin::WindowHandle owner) {
  zwin::WindowSystem* system = zwin::WindowSystem::Current();
  zwin::ScreenRect area;
  const bool hasOwner = owner != 0 && system->IsWindow(owner);
  if (!system->MonitorWorkRect(hasOwner ? system->MonitorOfWindow(owner) : system->PrimaryMonitor(),
                               &area) ||
      area.bottom <= area.top)
    return kFallbackTextHeight;
  return std::max(kIconSize,
                  area.bottom - area.top - kDialogCaptionHeight - kInset * 2 - kButtonBand);
}

}  // namespace

MessageBoxText FitMessageBoxText(std::u16string_view text, int32_t maxHeight) {
  const int32_t lineHeight =
      std::max(1, ztext::TextEngine::Instance().Metrics(DialogFont()).Height());
  const auto lines = static_cast<size_t>(std::max(1, maxHeight / lineHeight));
  // What no box could show is never laid out: a start of the text is, first one of as many
  // characters as the box's lines usually hold, twice as many while it fits and there is more,
  // up to what the lines could hold at most. A text of a megabyte costs what that start costs.
  const size_t most = lines * (kMaxTextWidth / kNarrowestGlyph);
  MessageBoxText fitted;
  std::u16string_view start;
  for (size_t budget = lines * kTypicalLineLength;; budget = std::min(most, budget * 2)) {
    start = text.substr(0, WholeCharacters(text, budget));
    // As wide as the longest line up to the limit, broken at spaces beyond it.
    const ztext::TextExtent widest = LayText(start, kMaxTextWidth);
    fitted.width = std::clamp(widest.width + 2, kMinTextWidth, kMaxTextWidth);
    const ztext::TextExtent laid =
        fitted.width == kMaxTextWidth ? widest : LayText(start, fitted.width);
    if (laid.height > maxHeight) break;
    if (start.size() == text.size()) {
      fitted.text.assign(start);
      fitted.height = std::max(laid.height, 1);
      return fitted;
    }
    if (budget >= most) break;
  }
  // The longest start that fits with the ellipsis after it (the lines of a longer start are never
  // fewer): found by halving.
  size_t fits = 0;
  size_t over = start.size() + 1;
  while (over - fits > 1) {
    const size_t mid = WholeCharacters(start, fits + (over - fits) / 2);
    if (mid <= fits) break;
    if (LayText(CutWithEllipsis(start, mid), fitted.width).height <= maxHeight) {
      fits = mid;
    } else {
      over = mid;
    }
  }
  fitted.text = CutWithEllipsis(start, fits);
  fitted.height = std::max(LayText(fitted.text, fitted.width).height, 1);
  fitted.cut = true;
  return fitted;
}

void LogMessageBox(const MessageBoxRequest& request) {
  if (!RuntimeLog::Instance().IsStarted()) return;
  RuntimeLog::Instance().WriteLine(std::string("MessageBox ") + MessageBoxIconWord(request.icon) +
                                   " " + MessageLine(request));
}

void EchoMessageBox(const MessageBoxRequest& request) {
  std::string text = MessageLine(request);
  // A terminal is told the start of a long text: writing a megabyte to a slow terminal would hold
  // the window up, and the log has it whole.
  if (text.size() > kMaxEchoBytes) {
    size_t cut = kMaxEchoBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    text += "\u2026";
  }
  // The box's own lines stay lines; within them what would steer the terminal is escaped.
  const std::string line = TerminalLines(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

const char* MessageBoxIconWord(MessageBoxIcon icon) {
  switch (icon) {
    case MessageBoxIcon::Error:
      return "error";
    case MessageBoxIcon::Warning:
      return "warning";
    case MessageBoxIcon::Question:
      return "question";
    case MessageBoxIcon::Information:
      return "info";
  }
  return "info";
}

void SetMessageBoxScript(MessageBoxScript script) { g_script = std::move(script); }

int ShowMessageBox(zwin::WindowHandle owner, const MessageBoxRequest& request) {
  LogMessageBox(request);
  if (g_script) {
    if (const std::optional<int> answer = g_script(request)) return *answer;
  }
  if (!zwin::WindowSystem::Current()) {
    EchoMessageBox(request);
    return FallbackAnswer(request);
  }
  // The box fits the work area with its buttons: a longer text is cut, ending in an ellipsis
  // (the log above keeps it whole).
  MessageBoxText fitted = FitMessageBoxText(request.text, MaxTextHeight(owner));
  const MessageBoxRequest shown{std::move(fitted.text), request.caption, request.icon,
                                request.buttons};
  MessageBoxDialog box(shown, fitted.width, fitted.height);
  return box.RunModal(owner);
}

zwin::WindowHandle KitDialogs::Owner() const { return mainWindow_ ? mainWindow_() : 0; }

void KitDialogs::ShowMessage(const std::u16string& text, const std::u16string& caption,
                             MessageBoxIcon icon) {
  const MessageBoxRequest request{text, caption, icon, MessageBoxButtons::Ok};
  // A terminal that started the program reads it too.
  EchoMessageBox(request);
  ShowMessageBox(Owner(), request);
}

bool KitDialogs::AskYesNo(const std::u16string& text, const std::u16string& caption) {
  return ShowMessageBox(Owner(), {text, caption, MessageBoxIcon::Question,
                                  MessageBoxButtons::YesNo}) == kMessageBoxYes;
}

zwin::WindowHandle KitDialogs::EqDialogWindow() const { return EqDialogWindowHandle(); }

zwin::WindowHandle KitDialogs::TagEditorWindow() const {
  const TagEditorDialog* editor = TagEditorDialog::Instance();
  return editor ? editor->Window() : 0;
}

void KitDialogs::CancelTagEditorIme() {
  if (TagEditorDialog* editor = TagEditorDialog::Instance()) editor->CancelImeComposition();
}

zwin::WindowHandle KitDialogs::SettingsWindow() const {
  const SettingsDialog* open = SettingsDialog::Open();
  return open ? open->Window() : 0;
}

bool KitDialogs::DialogKey(zwin::WindowHandle dialog, const zwin::KeyEvent& key) {
  DialogWindow* active = DialogWindow::Active();
  if (!active || active->Window() != dialog) return false;
  active->HandleKey(key);
  return true;
}

void KitDialogs::EndModelessDialogs() {
  // Every dialog of the kit is modal: shut-down ends the open ones, innermost first.
  for (DialogWindow* d = DialogWindow::Active(); d; d = d->Outer()) d->End(kDialogCancel);
}
