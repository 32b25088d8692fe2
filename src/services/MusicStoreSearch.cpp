/*
 * Forms store search addresses and turns an album search into a list of pictures to try.
 * SearchStoreArtwork gets the reply and enlarges the addresses found in it; FetchFirstArtwork can
 * then walk such a list until one decodes. Both keep the order of their input, and neither keeps
 * state between calls.
 */
#include "services/MusicStoreSearch.h"

#include "foundation/Failure.h"
#include "lib/text/Utf.h"
#include "services/CoverDownload.h"

namespace {

constexpr char kSearchPath[] = "/search?term=";
constexpr char kAlbumQuery[] = "&media=music&entity=album&limit=20";
constexpr char kSongQuery[] = "&media=music&entity=song&limit=8";

std::string SearchUrl(std::string_view base, std::string_view encodedTerm, const char* query) {
  std::string url(base);
  url += kSearchPath;
  url += encodedTerm;
  url += query;
  return url;
}

}  // namespace

std::string MusicStoreAlbumSearchUrl(std::string_view base, std::string_view termUtf8) {
  return SearchUrl(base, PercentEncodeTerm(termUtf8), kAlbumQuery);
}

// The term must arrive percent-encoded; encoding it again would turn each % into %25.
std::string MusicStoreSongSearchUrl(std::string_view base, std::string_view encodedTerm) {
  return SearchUrl(base, encodedTerm, kSongQuery);
}

bool SearchStoreArtwork(std::string_view base, std::string_view termUtf8,
                        std::vector<std::string>& urls, std::string* error) {
  // Cleared before any check, so each failure leaves the list empty. error may be null.
  urls.clear();
  if (base.empty()) {
    if (error) *error = MakeFailure("error.store.off");
    return false;
  }
  std::string reply;
  if (!CoverHttpGetText(Utf8ToWide(MusicStoreAlbumSearchUrl(base, termUtf8)), reply, error)) {
    return false;
  }
  std::vector<std::string> small;
  ExtractArtworkUrls(reply, small);
  for (const std::string& url : small) urls.push_back(UpscaleArtworkUrl(url));
  if (urls.empty()) {
    if (error) *error = MakeFailure("error.store.no_artwork");
    return false;
  }
  return true;
}

bool FetchFirstArtwork(const std::vector<std::string>& urls, int32_t longestSide, DecodedCover& out,
                       std::string* used) {
  out = DecodedCover{};
  for (const std::string& url : urls) {
    PoolBuf body;
    // A failed download or an undecodable body only moves on to the next address. used is written
    // on success alone.
    if (!CoverHttpGet(Utf8ToWide(url), body)) continue;
    if (DecodeCoverImage(body.data, body.size, out, longestSide, url)) {
      if (used) *used = url;
      return true;
    }
  }
  return false;
}
