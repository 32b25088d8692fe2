// Location queries of the FFmpeg decoder, answered by the parsed location.

#include <cstring>

#include "lib/text/Utf.h"
#include "media/FFmpegAudioDecoderImpl.h"
#include "media/LocalPaths.h"
#include "media/PlayableAudio.h"
#include "platform/fs/FileSystem.h"

namespace DecoderLocations {

std::string NetworkUrlUtf8(const MediaSource::Location& path) {
  // Up to the first NUL, as the demuxer reads it.
  const std::u16string& url = path.NetworkUrl();
  return WideToUtf8(std::u16string_view(url).substr(0, url.find(u'\0')));
}

MediaSource::AudioVerdict JudgeAudio(const MediaSource::Location& path,
                                     std::u16string* heldExtension) {
  return MediaSource::JudgeAudio(path, nullptr, heldExtension);
}

bool HasVideoExtension(const MediaSource::Location& path) {
  return MediaSource::HasVideoExtension(path);
}

bool HasVideoExtension(std::u16string_view path) { return MediaSource::HasVideoExtension(path); }

bool IsRemotePath(const MediaSource::Location& path) { return path.IsRemote(); }

bool IsRemotePath(std::u16string_view path) { return MediaSource::IsRemotePath(path); }

bool PathExists(std::u16string_view path) { return zfs::Exists(path); }

}  // namespace DecoderLocations
