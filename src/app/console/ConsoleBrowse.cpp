/*
 * Walks a small table of library dimensions and prints a block for each: a translated heading,
 * then one indented line per value with its track count. A further dimension needs just another
 * table row. The stream is flushed once, after the last block.
 */
#include "app/console/ConsoleBrowse.h"

#include <string>
#include <vector>

#include "foundation/Localization.h"
#include "lib/text/TerminalText.h"
#include "lib/text/Utf.h"
#include "library/LibraryDimensions.h"
#include "library/MediaLibrary.h"

namespace {

struct ClassList {
  LibraryDimension dimension;
  const char* heading;     // key of the heading
  const char* unknownKey;  // the label of the empty value
};
constexpr ClassList kClassLists[] = {
    {kDimFileType, "console.file_types", "library.unknown_filetype"},
    {kDimBitrate, "console.bit_rates", "library.unknown_bitrate"},
};

}  // namespace

void PrintLibraryClasses(MediaLibrary& library, std::FILE* out) {
  // The labels in the interface language, as the panes would show them.
  for (const ClassList& list : kClassLists) {
    std::fprintf(out, "%s\n", LocalizeUtf8(list.heading).c_str());
    for (const CategorySummary& value :
         library.ArtistSummaries(list.dimension, Localize(list.unknownKey))) {
      // An empty key marks the value without a class, which has no class name to look up; its
      // displayName is the unknown label passed in above.
      const std::u16string name = value.key.empty()
                                      ? value.displayName
                                      : MediaLibrary::LocalizedClassName(list.dimension, value.key);
      std::fprintf(out, "  %s  %lld\n", TerminalText(WideToUtf8(name)).c_str(),
                   static_cast<long long>(value.trackCount));
    }
  }
  std::fflush(out);
}
