// Location queries of the FFmpeg decoder, answered by the track-location functions.

#include "media/FFmpegAudioDecoderImpl.h"
#include "media/LocalPaths.h"
#include "media/NetworkLocations.h"
#include "media/PlayableAudio.h"
#include "platform/fs/FileSystem.h"

namespace DecoderLocations {

bool IsNetworkStream(std::u16string_view path) { return MediaSource::IsNetworkStream(path); }

std::string NetworkUrlUtf8(std::u16string_view path) { return MediaSource::NetworkUrlUtf8(path); }

bool IsPlayableAudio(std::u16string_view path) { return MediaSource::IsPlayableAudio(path); }

bool HasVideoExtension(std::u16string_view path) { return MediaSource::HasVideoExtension(path); }

bool IsRemotePath(std::u16string_view path) { return MediaSource::IsRemotePath(path); }

bool PathExists(std::u16string_view path) { return zfs::Exists(path); }

}  // namespace DecoderLocations
