/*
 * Prints the title and artists worked out for each file from its tags, its name and its location.
 * Each file goes through the same steps in turn: read the tags, derive a title from the location,
 * then let the display rules combine the two. A file that fails sets the exit code but does not
 * stop the ones after it.
 */
#include "app/console/ConsoleResolve.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/console/ConsoleError.h"
#include "app/console/ConsoleLocation.h"
#include "engine/EngineText.h"
#include "foundation/Localization.h"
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

// One "  label  value" line, the values of the labels in the language lined up.
void PrintLabelled(const std::string& label, const std::string& value) {
  // Widths are counted in terminal columns, not bytes, because the labels are translated. With
  // labels of 5 and 7 columns the shorter one gets two spaces of padding; the min keeps the
  // unsigned subtraction from wrapping for a label wider than both.
  const size_t width = std::max(ConsoleColumns(LocalizeUtf8("console.tag.title")),
                                ConsoleColumns(LocalizeUtf8("console.resolve.artists")));
  std::printf("  %s%s  %s\n", label.c_str(),
              std::string(width - std::min(width, ConsoleColumns(label)), ' ').c_str(),
              TerminalText(value).c_str());
}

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
      PrintFileError(file, error);
      // Drops whatever a failed read may have filled in, so the lines below rest on the name and
      // folder alone.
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
    std::printf("%s\n", TerminalText(file).c_str());
    PrintLabelled(LocalizeUtf8("console.tag.title"), WideToUtf8(title));
    PrintLabelled(LocalizeUtf8("console.resolve.artists"), WideToUtf8(artists));
  }
  return status;
}
