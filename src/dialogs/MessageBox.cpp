#include "dialogs/MessageBox.h"

#include <algorithm>
#include <cstdio>

#include "dialogs/DialogWindow.h"
#include "dialogs/EqDialog.h"
#include "dialogs/SettingsDialog.h"
#include "dialogs/TagEditorDialog.h"
#include "foundation/Localization.h"
#include "foundation/RuntimeLog.h"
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

}  // namespace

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
  const std::string line = WideToUtf8(request.caption) + ": " + WideToUtf8(request.text);
  RuntimeLog::Instance().Printf("MessageBox %s %s", MessageBoxIconWord(request.icon), line.c_str());
  if (g_script) {
    if (const std::optional<int> answer = g_script(request)) return *answer;
  }
  if (!zwin::WindowSystem::Current()) {
    std::fprintf(stderr, "%s\n", line.c_str());
    return FallbackAnswer(request);
  }
  // The text's lines: as wide as the longest line up to the limit, broken at spaces beyond it.
  ztext::TextEngine& engine = ztext::TextEngine::Instance();
  const ztext::TextExtent one =
      ztext::DrawText(engine, DialogFont(), request.text, kMaxTextWidth, 1,
                      DT_WORDBREAK | DT_EDITCONTROL | DT_CALCRECT | DT_NOPREFIX, nullptr);
  const int32_t width = std::clamp(one.width + 2, kMinTextWidth, kMaxTextWidth);
  const ztext::TextExtent laid =
      ztext::DrawText(engine, DialogFont(), request.text, width, 1,
                      DT_WORDBREAK | DT_EDITCONTROL | DT_CALCRECT | DT_NOPREFIX, nullptr);
  MessageBoxDialog box(request, width, std::max(laid.height, 1));
  return box.RunModal(owner);
}

zwin::WindowHandle KitDialogs::Owner() const { return mainWindow_ ? mainWindow_() : 0; }

void KitDialogs::ShowMessage(const std::u16string& text, const std::u16string& caption,
                             MessageBoxIcon icon) {
  // A terminal that started the program reads it too.
  std::fprintf(stderr, "%s: %s\n", WideToUtf8(caption).c_str(), WideToUtf8(text).c_str());
  ShowMessageBox(Owner(), {text, caption, icon, MessageBoxButtons::Ok});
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
