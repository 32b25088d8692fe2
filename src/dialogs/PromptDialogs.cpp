/*
 * Asks the user for one line of text, a name or a URL, in a modal dialog. Each entry point builds
 * a Prompt on the stack, runs it and copies the text back only after OK. One class serves both
 * kinds: the url flag decides in OnInit whether the field is a plain edit or a drop-down, and the
 * reading methods reach either through Edit(). While Run lasts, g_active points at the prompt so
 * other code can inspect it.
 */
#include "dialogs/PromptDialogs.h"

#include <algorithm>
#include <memory>

#include "dialogs/DialogWindow.h"
#include "foundation/Localization.h"
#include "platform/text/TextLayout.h"

namespace {

constexpr int32_t kNameWidth = 440;
constexpr int32_t kUrlWidth = 560;
constexpr int32_t kHeight = 138;
constexpr int32_t kInset = 16;
constexpr int32_t kRowY = kDialogCaptionHeight + 18;
constexpr int32_t kEditHeight = 28;
constexpr int32_t kLabelGap = 10;
constexpr int32_t kMinLabelWidth = 40;
constexpr int32_t kButtonWidth = 88;
constexpr int32_t kButtonHeight = 30;
constexpr int32_t kButtonGap = 8;
constexpr int32_t kBottomGap = 14;
constexpr int32_t kLabelId = 10;
constexpr int32_t kFieldId = 11;

PromptWindow* g_active = nullptr;

// Only turns position and size into edges, without moving the origin: {16, 10, 40, 28} becomes
// {16, 10, 56, 38}, still in window pixels.
zwin::ScreenRect ToScreen(const DialogRect& r) { return {r.x, r.y, r.x + r.w, r.y + r.h}; }

// The prompt on the kit: a label, a one-line edit (the name) or an editable drop-down with the
// history (the URL), OK and Cancel.
class Prompt final : public DialogWindow, public PromptWindow {
 public:
  // The base class gets the height without the caption, while the positions in OnInit count from
  // the window's top edge, caption included.
  Prompt(bool url, std::u16string title, std::u16string label, std::u16string text,
         std::vector<std::u16string> history)
      : DialogWindow(url ? "url-prompt" : "name-prompt", std::move(title),
                     url ? kUrlWidth : kNameWidth, kHeight - kDialogCaptionHeight),
        url_(url),
        label_(std::move(label)),
        text_(std::move(text)),
        history_(std::move(history)) {}

  // The prompt lives on its caller's stack, so g_active must be put back before returning. Keeping
  // the outer one in a local lets prompts nest.
  int Run(zwin::WindowHandle owner) {
    PromptWindow* outer = g_active;
    g_active = this;
    const int result = RunModal(owner);
    g_active = outer;
    return result;
  }

  // --- PromptWindow
  zwin::WindowHandle Window() const override { return DialogWindow::Window(); }
  // This and the other readers need the controls that OnInit makes, so they are not to be called
  // before the dialog runs.
  const std::u16string& Text() const override { return Edit().Text(); }
  size_t SelectionStart() const override { return Edit().SelectionStart(); }
  size_t SelectionEnd() const override { return Edit().SelectionEnd(); }
  bool ListOpen() const override { return list_ && list_->Open(); }
  void Render(std::vector<uint8_t>* bgra, int32_t* width, int32_t* height) const override {
    DialogWindow::Render(bgra, width, height);
  }
  zwin::ScreenRect EditRect() const override {
    return ToScreen(list_ ? list_->Rect() : edit_->Rect());
  }
  zwin::ScreenRect OkRect() const override { return ToScreen(Find(kPromptOk)->Rect()); }
  zwin::ScreenRect CancelRect() const override { return ToScreen(Find(kPromptCancel)->Rect()); }
  // A name prompt has no drop-down, so it answers with an empty rectangle.
  zwin::ScreenRect ArrowRect() const override {
    return list_ ? ToScreen(list_->ArrowRect()) : zwin::ScreenRect{};
  }
  zwin::ScreenRect HistoryRowRect(size_t row) const override {
    return list_ ? ToScreen(list_->RowRect(row)) : zwin::ScreenRect{};
  }

 protected:
  void OnInit() override {
    const int32_t width = WindowWidth();
    const int32_t measured =
        ztext::MeasureTextExtent(ztext::TextEngine::Instance(), DialogFont(), label_);
    // The field takes what the label leaves. A label measured at 50 pixels gets 60, so in the 560
    // wide URL prompt the field starts at 76 and is 468 wide.
    const int32_t labelWidth = std::max(measured + kLabelGap, kMinLabelWidth);
    Add(std::make_unique<DialogLabel>(kLabelId, DialogRect{kInset, kRowY, labelWidth, kEditHeight},
                                      label_));
    const DialogRect field{kInset + labelWidth, kRowY, width - 2 * kInset - labelWidth,
                           kEditHeight};
    // Exactly one of list_ and edit_ is set here, and Edit() relies on that. Both are plain
    // pointers to controls handed over to Add.
    if (url_) {
      list_ =
          Add(std::make_unique<DialogDropDown>(kFieldId, field, DialogDropDown::Mode::Editable));
      list_->EditField().SetMaxChars(kUrlPromptMaxChars);
      for (const std::u16string& entry : history_) list_->Add(entry);
      list_->SetText(text_);
    } else {
      DialogEdit::Options o;
      o.maxChars = kNamePromptMaxChars;
      edit_ = Add(std::make_unique<DialogEdit>(kFieldId, field, text_, o));
    }
    // The buttons are placed from the right and bottom edges: in the 440 wide prompt y is 94,
    // Cancel starts at 336 and OK at 240.
    const int32_t y = kHeight - kBottomGap - kButtonHeight;
    const DialogRect cancel{width - kInset - kButtonWidth, y, kButtonWidth, kButtonHeight};
    const DialogRect ok{cancel.x - kButtonGap - kButtonWidth, y, kButtonWidth, kButtonHeight};
    Add(std::make_unique<DialogButton>(kPromptOk, ok, Localize("dlg.settings.ok"), true));
    Add(std::make_unique<DialogButton>(kPromptCancel, cancel, Localize("dlg.settings.cancel")));
  }
  void OnCommand(int32_t id, DialogNotify code) override {
    // The button's id becomes the dialog's result, which the callers compare with kPromptOk.
    if (code == DialogNotify::Clicked && (id == kPromptOk || id == kPromptCancel)) End(id);
  }

 private:
  const DialogEdit& Edit() const { return list_ ? list_->EditField() : *edit_; }

  bool url_;
  std::u16string label_;
  std::u16string text_;
  std::vector<std::u16string> history_;
  DialogEdit* edit_ = nullptr;
  DialogDropDown* list_ = nullptr;
};

// An empty title or label counts as not given and is replaced by the localized text.
std::u16string OrDefault(const std::u16string& given, const char* key) {
  return given.empty() ? std::u16string(Localize(key)) : given;
}

}  // namespace

PromptWindow* ActivePrompt() { return g_active; }

// The value is both the starting text and the place for the answer. When it is null the field
// starts empty and only the result is returned; after anything but OK it keeps its old text.
int ShowNamePrompt(zwin::WindowHandle owner, const PromptDialogArgs& args) {
  Prompt prompt(false, OrDefault(args.title, "dlg.name_prompt.title"),
                OrDefault(args.label, "dlg.name_prompt.label"),
                args.value ? *args.value : std::u16string(), {});
  const int result = prompt.Run(owner);
  if (result == kPromptOk && args.value) *args.value = prompt.Text();
  return result;
}

// Works on a filtered copy of the history. The caller's list is not changed, and an accepted URL
// is not added to it here.
int ShowUrlPrompt(zwin::WindowHandle owner, const UrlPromptDialogArgs& args) {
  // Entries of 1 to 4095 characters are offered; each replaces the whole text.
  std::vector<std::u16string> history;
  if (args.history) {
    for (const std::u16string& entry : *args.history) {
      if (!entry.empty() && entry.size() < kUrlPromptMaxChars) history.push_back(entry);
    }
  }
  Prompt prompt(true, OrDefault(args.title, "dlg.open_url.title"),
                OrDefault(args.label, "dlg.open_url.label"),
                args.value ? *args.value : std::u16string(), std::move(history));
  const int result = prompt.Run(owner);
  if (result == kPromptOk && args.value) *args.value = prompt.Text();
  return result;
}
