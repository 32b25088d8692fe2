#pragma once
// What the application controller and the skin windows use of the dialogs: the message box, the
// modeless dialogs' windows (the UI loop offers them their keys and counts them among the
// application's windows) and their end at shut-down. The window run uses the kit's windows
// (KitDialogs, MessageBox.h); console runs use ConsoleDialogs, which writes each message to the
// error stream and the runtime log. Tests use a recording fake. UI thread.

#include <cstdint>
#include <string>

#include "platform/window/WindowTypes.h"

enum class MessageBoxIcon { Error, Warning, Information, Question };

class AppDialogs {
 public:
  virtual ~AppDialogs() = default;

  // A modal message box without owner; returns when it is dismissed.
  virtual void ShowMessage(const std::u16string& text, const std::u16string& caption,
                           MessageBoxIcon icon) = 0;
  // A question with Yes and No; true for Yes. Escape and the close box answer No.
  virtual bool AskYesNo(const std::u16string& /*text*/, const std::u16string& /*caption*/) {
    return false;
  }

  // The modeless dialogs' windows; 0 while a dialog is closed.
  virtual zwin::WindowHandle TagEditorWindow() const { return 0; }
  virtual zwin::WindowHandle SettingsWindow() const { return 0; }
  virtual zwin::WindowHandle EqDialogWindow() const { return 0; }
  // Ends a running input-method composition in the tag editor (before Tab and Enter reach it).
  virtual void CancelTagEditorIme() {}
  // The dialog's own keyboard handling (Tab between controls, Enter as OK...); true when the
  // dialog used the key.
  virtual bool DialogKey(zwin::WindowHandle /*dialog*/, const zwin::KeyEvent& /*key*/) {
    return false;
  }
  // Ends the modeless tag editor and settings dialogs (shut-down).
  virtual void EndModelessDialogs() {}
};

// The body without windows (console runs): messages go to stderr ("Zelvo: <text>") and the
// runtime log; a question is answered No.
class ConsoleDialogs final : public AppDialogs {
 public:
  void ShowMessage(const std::u16string& text, const std::u16string& caption,
                   MessageBoxIcon icon) override;
  bool AskYesNo(const std::u16string& text, const std::u16string& caption) override;
};
