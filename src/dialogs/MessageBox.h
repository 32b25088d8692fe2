#pragma once
// The kit's message box: an icon, the text (broken into lines) and OK, or Yes and No for a
// question. Modal over its owner with the application's windows disabled. Escape and the close
// box answer OK for a notice and No for a question. UI thread.
//
// A script (the --dialog mode, tests) may answer boxes instead of showing them.

#include <functional>
#include <optional>
#include <string>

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
// system the text goes to the error stream and the answer is OK (No for a question).
int ShowMessageBox(zwin::WindowHandle owner, const MessageBoxRequest& request);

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
