#include "dialogs/AppDialogs.h"

#include <cstdio>

#include "foundation/RuntimeLog.h"
#include "lib/text/Utf.h"

void ConsoleDialogs::ShowMessage(const std::u16string& text, const std::u16string& caption,
                                 MessageBoxIcon icon) {
  const char* kind = icon == MessageBoxIcon::Error      ? "error"
                     : icon == MessageBoxIcon::Warning  ? "warning"
                     : icon == MessageBoxIcon::Question ? "question"
                                                        : "info";
  const std::string line = WideToUtf8(caption) + ": " + WideToUtf8(text);
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  RuntimeLog::Instance().Printf("MessageBox %s %s", kind, line.c_str());
}

bool ConsoleDialogs::AskYesNo(const std::u16string& text, const std::u16string& caption) {
  ShowMessage(text, caption, MessageBoxIcon::Question);
  return false;
}
