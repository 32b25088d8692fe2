#include "app/console/ConsoleError.h"

#include <cstdlib>
#include <string>

#include "app/console/ConsoleLocation.h"
#include "foundation/Failure.h"
#include "foundation/Localization.h"
#include "lib/text/PathBytes.h"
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

std::string TerminalFileWords(const std::string& file, std::string_view why) {
  // One rule for a name's bytes on the terminal: \xNN. The words spell the name as the failure
  // channel carried it (a byte that is no UTF-8 as U+FFFD, its mark bytes too): the name as given
  // takes that place, so the line names the file once, escaped as names are.
  const std::u16string location = ConsoleLocation(file);
  const std::string bytes = PathToBytes(location);
  // An archive's track reads as the lists show it: the archive, then the track's name.
  const bool member = IsWellFormedUtf8(bytes) && ZipAudio::IsZipAudioUrl(location);
  const std::string shown = member ? WideToUtf8(ZipAudio::DisplayPath(location)) : bytes;
  const std::string carried = OutsideText(WideToUtf8(location));
  const size_t at = carried.empty() ? std::string_view::npos : why.find(carried);
  if (at != std::string_view::npos) {
    return TerminalText(why.substr(0, at)) + TerminalText(shown) +
           TerminalText(why.substr(at + carried.size()));
  }
  return TerminalText(member ? shown : file) + ": " + TerminalText(why);
}

void PrintFileError(const std::string& file, std::string_view why) {
  std::fprintf(stderr, "zelvo: %s\n", TerminalFileWords(file, why).c_str());
}

bool CheckConsoleFile(const std::string& file) {
  if (file.find("://") != std::string::npos) return true;
  const std::string why = MediaSource::LocalOpenFailure(ConsoleLocation(file));
  if (why.empty()) return true;
  PrintFileError(file, FailureText(why));
  return false;
}
