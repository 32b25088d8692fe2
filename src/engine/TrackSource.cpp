#include "engine/TrackSource.h"

#include "media/CdLocations.h"
#include "media/LocalPaths.h"
#include "media/NetworkLocations.h"

namespace TrackSource {

bool IsNetworkStream(const std::u16string& path) { return MediaSource::IsNetworkStream(path); }

bool IsCdAudio(const std::u16string& path) { return CdRom::IsCdAudioUrl(path); }

bool IsRemote(const std::u16string& path) { return MediaSource::IsRemotePath(path); }

bool IsAccessible(const std::u16string& path) {
  return MediaSource::IsAccessibleWithin(path, MediaSource::kAccessProbeLimitMs);
}

}  // namespace TrackSource
