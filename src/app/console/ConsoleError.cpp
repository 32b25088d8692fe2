#include "app/console/ConsoleError.h"

#include <cstdlib>
#include <string>

#include "foundation/Localization.h"
#include "lib/text/TerminalText.h"

void PrintConsoleError(std::FILE* to, const char* key,
                       std::initializer_list<std::string_view> args) {
  std::fprintf(to, "zelvo: %s\n", LocalizeUtf8(key, args).c_str());
}

void PrintConsoleError(const char* key, std::initializer_list<std::string_view> args) {
  PrintConsoleError(stderr, key, args);
}

void PrintDisplayUnavailable(std::FILE* to) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    PrintConsoleError(to, "console.display_unset");
  } else {
    PrintConsoleError(to, "console.display_unavailable", {TerminalText(display)});
  }
}
