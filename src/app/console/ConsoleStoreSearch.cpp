/*
 * Prints the artwork addresses found for a search term and, when an output path is given, saves
 * one of the pictures as PNG. The addresses are printed before any download, so they stay on the
 * output even when fetching or writing the picture then fails.
 */
#include "app/console/ConsoleStoreSearch.h"

#include <vector>

#include "app/console/ConsoleError.h"
#include "foundation/Failure.h"
#include "lib/png/PngWrite.h"
#include "lib/text/TerminalText.h"
#include "services/MusicStoreSearch.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
// Pictures are written as the store serves them: no reduction.
constexpr int32_t kFullSize = 0;

}  // namespace

int RunStoreSearchCommand(const std::string& storeBase, const std::string& term,
                          const std::string& outPath, std::FILE* out, std::FILE* err) {
  std::vector<std::string> urls;
  std::string error;
  if (!SearchStoreArtwork(storeBase, term, urls, &error)) {
    PrintConsoleError(err, "console.store_search_failed", {TerminalText(FailureText(error))});
    return kExitFailed;
  }
  for (const std::string& url : urls) std::fprintf(out, "%s\n", TerminalText(url).c_str());
  // Without a path the search alone decides the result, however many addresses were printed.
  if (outPath.empty()) return kExitOk;
  DecodedCover cover;
  if (!FetchFirstArtwork(urls, kFullSize, cover, nullptr)) {
    PrintConsoleError(err, "console.store_no_artwork");
    return kExitFailed;
  }
  // The image pointer is followed only after the fetch has reported success.
  const PixelImage& image = *cover.image;
  if (!zpng::WritePremultipliedBgra(outPath, image.pixels, image.width, image.height, image.stride,
                                    &error)) {
    PrintConsoleError(err, "console.picture_not_written", {TerminalText(outPath)});
    return kExitFailed;
  }
  std::fprintf(out, "picture %dx%d\n", image.width, image.height);
  return kExitOk;
}
