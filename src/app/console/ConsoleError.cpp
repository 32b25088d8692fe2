#include "app/console/ConsoleError.h"

#include <cstdlib>
#include <string>

#include "app/console/ConsoleLocation.h"
#include "foundation/Failure.h"
#include "foundation/Localization.h"
#include "lib/text/TerminalText.h"
#include "lib/text/Utf.h"
#include "media/LocalPaths.h"
#include "media/ZipAudio.h"

void PrintConsoleError(std::FILE* to, const char* key,
                       std::initializer_list<std::string_view> args) {
  std::fprintf(to, "zelvo: %s\n", LocalizeTerminal(key, args).c_str());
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

void PrintFileError(const std::string& file, std::string_view why) {
  // A name that is no UTF-8 reaches the words with U+FFFD in it: its escaped bytes lead the line.
  const std::string named = IsWellFormedUtf8(file) ? WideToUtf8(ConsoleLocation(file)) : "";
  // An archive's track reads as the lists show it: the archive, then the track's name.
  const bool member = !named.empty() && ZipAudio::IsZipAudioUrl(Utf8ToWide(named));
  const std::string shown = member ? WideToUtf8(ZipAudio::DisplayPath(Utf8ToWide(named))) : named;
  // The words spell the name as the failure channel carried it (its mark bytes as U+FFFD): the
  // name as shown takes that place, so the line names the file once, escaped as names are.
  const std::string carried = OutsideText(named);
  const size_t at = named.empty() ? std::string_view::npos : why.find(carried);
  if (at != std::string_view::npos) {
    std::string words(why);
    words.replace(at, carried.size(), shown);
    std::fprintf(stderr, "zelvo: %s\n", TerminalText(words).c_str());
    return;
  }
  std::fprintf(stderr, "zelvo: %s: %s\n", TerminalText(member ? shown : file).c_str(),
               TerminalText(why).c_str());
}

bool CheckConsoleFile(const std::string& file) {
  if (file.find("://") != std::string::npos) return true;
  const std::string why = MediaSource::LocalOpenFailure(ConsoleLocation(file));
  if (why.empty()) return true;
  PrintFileError(file, FailureText(why));
  return false;
}
