/*
 * Each message becomes one request that is echoed first and then logged; a question takes the same
 * path and returns without reading any input.
 */
#include "dialogs/AppDialogs.h"

#include "dialogs/MessageBox.h"

void ConsoleDialogs::ShowMessage(const std::u16string& text, const std::u16string& caption,
                                 MessageBoxIcon icon) {
  const MessageBoxRequest request{text, caption, icon, MessageBoxButtons::Ok};
  EchoMessageBox(request);
  LogMessageBox(request);
}

bool ConsoleDialogs::AskYesNo(const std::u16string& text, const std::u16string& caption) {
  ShowMessage(text, caption, MessageBoxIcon::Question);
  return false;
}
