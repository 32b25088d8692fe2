#pragma once
// The kit's message box: an icon, the text (broken into lines) and OK, or Yes and No for a
// question. Modal over its owner with the application's windows disabled. Escape and the close
// box answer OK for a notice and No for a question. UI thread.
//
// A script (the --dialog mode, tests) may answer boxes instead of showing them.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "dialogs/AppDialogs.h"
#include "platform/window/WindowTypes.h"

enum class MessageBoxButtons { Ok, YesNo };

inline constexpr int kMessageBoxOk = 1;
inline constexpr int kMessageBoxYes = 6;
inline constexpr int kMessageBoxNo = 7;

struct MessageBoxRequest {
  std::u16string text;
  std::u16string caption;
  MessageBoxIcon icon = MessageBoxIcon::Information;
  MessageBoxButtons buttons = MessageBoxButtons::Ok;
};

// "error", "warning", "question" or "info": the icon as logs and printed dialogs name it.
const char* MessageBoxIconWord(MessageBoxIcon icon);

// Shows the box and returns kMessageBoxOk, kMessageBoxYes or kMessageBoxNo. Without a window
// system the text goes to the error stream and the answer is OK (No for a question). The runtime
// log gets the whole text; the box shows what fits the work area (FitMessageBoxText).
int ShowMessageBox(zwin::WindowHandle owner, const MessageBoxRequest& request);

// The text a box shows and the size of its lines.
struct MessageBoxText {
  std::u16string text;
  int32_t width = 0;
  int32_t height = 0;
  bool cut = false;  // the text ends in an ellipsis in place of what did not fit
};
// The box's text laid out as wide as its longest line within the box's limits, and at most
// maxHeight high: a text that would take more is cut where the lines that fit end, with an
// ellipsis. Only a start the box could show is ever laid out, so a text of any length costs the
// same.
MessageBoxText FitMessageBoxText(std::u16string_view text, int32_t maxHeight);

// A box's "caption: text" line in the runtime log, the whole text however long.
void LogMessageBox(const MessageBoxRequest& request);
// The same line on the error stream for a terminal that started the program, shown as
// TerminalLines shows it: the box's lines stay lines, but a name or a script's words in it cannot
// steer the terminal, and a NUL in it does not end it. Of a long text the first 8 KiB are told,
// ending in an ellipsis.
void EchoMessageBox(const MessageBoxRequest& request);

// A script answering boxes: returns the answer, or nullopt to show the box. Empty removes it.
using MessageBoxScript = std::function<std::optional<int>(const MessageBoxRequest&)>;
void SetMessageBoxScript(MessageBoxScript script);

// The application's dialogs in the window run: message boxes and questions as kit windows owned
// by the main window (given by the function), the equalizer dialog's window while it is open.
class KitDialogs final : public AppDialogs {
 public:
  explicit KitDialogs(std::function<zwin::WindowHandle()> mainWindow = {})
      : mainWindow_(std::move(mainWindow)) {}
  void ShowMessage(const std::u16string& text, const std::u16string& caption,
                   MessageBoxIcon icon) override;
  bool AskYesNo(const std::u16string& text, const std::u16string& caption) override;
  zwin::WindowHandle EqDialogWindow() const override;
  zwin::WindowHandle TagEditorWindow() const override;
  void CancelTagEditorIme() override;
  zwin::WindowHandle SettingsWindow() const override;
  bool DialogKey(zwin::WindowHandle dialog, const zwin::KeyEvent& key) override;
  void EndModelessDialogs() override;

 private:
  zwin::WindowHandle Owner() const;
  std::function<zwin::WindowHandle()> mainWindow_;
};
