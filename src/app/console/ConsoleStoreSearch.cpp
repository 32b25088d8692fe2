#include "app/console/ConsoleStoreSearch.h"

#include <vector>

#include "lib/png/PngWrite.h"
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
    std::fprintf(err, "zelvo: store search failed: %s\n", error.c_str());
    return kExitFailed;
  }
  for (const std::string& url : urls) std::fprintf(out, "%s\n", url.c_str());
  if (outPath.empty()) return kExitOk;
  DecodedCover cover;
  if (!FetchFirstArtwork(urls, kFullSize, cover, nullptr)) {
    std::fprintf(err, "zelvo: no artwork could be downloaded and decoded\n");
    return kExitFailed;
  }
  const PixelImage& image = *cover.image;
  if (!zpng::WritePremultipliedBgra(outPath, image.pixels, image.width, image.height, image.stride,
                                    &error)) {
    std::fprintf(err, "zelvo: %s: %s\n", outPath.c_str(), error.c_str());
    return kExitFailed;
  }
  std::fprintf(out, "picture %dx%d\n", image.width, image.height);
  return kExitOk;
}
