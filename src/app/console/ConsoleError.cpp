#include "app/console/ConsoleError.h"

#include <cstdlib>
#include <string>

#include "app/console/ConsoleLocation.h"
#include "foundation/Failure.h"
#include "foundation/Localization.h"
#include "lib/text/TerminalText.h"
#include "media/LocalPaths.h"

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

bool CheckConsoleFile(const std::string& file) {
  if (file.find("://") != std::string::npos) return true;
  const std::string why = MediaSource::LocalOpenFailure(ConsoleLocation(file));
  if (why.empty()) return true;
  std::fprintf(stderr, "zelvo: %s: %s\n", TerminalText(file).c_str(),
               TerminalText(FailureText(why)).c_str());
  return false;
}
