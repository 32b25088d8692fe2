#include "app/console/ConsoleResolve.h"

#include <cstdio>

#include "app/console/ConsoleError.h"
#include "app/console/ConsoleLocation.h"
#include "lib/text/TerminalText.h"
#include "lib/text/Utf.h"
#include "metadata/ArtistList.h"
#include "metadata/DisplayTitle.h"
#include "metadata/LocationTitles.h"
#include "metadata/TagService.h"
#include "metadata/TrackArtists.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

}  // namespace

int RunResolveCommand(const std::string& languageCode, const std::vector<std::string>& files) {
  if (files.empty()) {
    PrintConsoleError("console.arg.files", {"--resolve"});
    return kExitUsage;
  }
  int status = kExitOk;
  for (const std::string& file : files) {
    const std::u16string location = ConsoleLocation(file);
    TrackTags tags;
    std::string error;
    // A file without tags reads as false with no error text: its name and folder still speak.
    if (!ReadFileTags(location, tags, &error, false) && !error.empty()) {
      std::fprintf(stderr, "zelvo: %s: %s\n", TerminalText(file).c_str(),
                   TerminalText(error).c_str());
      tags = TrackTags();
      status = kExitFailed;
    }
    const std::u16string locationTitle = TrackTitleFromPath(location);
    const std::u16string title =
        BuildDisplayTitle(SharedTextView(tags.title), locationTitle, UiScriptKind(languageCode));
    const std::u16string artists = LocalizedArtistList(
        ResolveTrackArtistsText(SharedTextView(tags.artist), SharedTextView(tags.albumArtist),
                                locationTitle, SharedTextView(tags.album), location),
        languageCode);
    std::printf("%s\n  title    %s\n  artists  %s\n", file.c_str(), WideToUtf8(title).c_str(),
                WideToUtf8(artists).c_str());
  }
  return status;
}
