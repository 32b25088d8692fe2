/*
 * Answers the engine's questions about a track location, passing most of them on to the media
 * helpers and testing for DSD by the extension.
 */
#include "engine/TrackSource.h"

#include "media/CdLocations.h"
#include "media/LocalPaths.h"
#include "media/NetworkLocations.h"

namespace TrackSource {

bool IsNetworkStream(const std::u16string& path) { return MediaSource::IsNetworkStream(path); }

bool IsCdAudio(const std::u16string& path) { return CdRom::IsCdAudioUrl(path); }

bool IsDsdFile(const std::u16string& path) {
  // With fewer than four characters the unsigned subtraction below would wrap round.
  if (path.size() < 4) return false;
  std::u16string ext = path.substr(path.size() - 4);
  for (auto& c : ext) {
    // Folds ASCII capitals only, which is enough for ".DSF" to match.
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return ext == u".dsf" || ext == u".dff";
}

bool IsRemote(const std::u16string& path) { return MediaSource::IsRemotePath(path); }

bool IsAccessible(const std::u16string& path) {
  return MediaSource::IsAccessibleWithin(path, MediaSource::kAccessProbeLimitMs);
}

}  // namespace TrackSource
