// Location queries of the FFmpeg decoder, answered by the track-location functions.

#include "lib/text/Utf.h"
#include "media/FFmpegAudioDecoderImpl.h"
#include "media/LocationText.h"
#include "media/NetworkLocations.h"
#include "media/ZipAudio.h"
#include "platform/fs/FileSystem.h"

namespace DecoderLocations {

bool IsNetworkStream(std::u16string_view path) { return MediaSource::IsNetworkStream(path); }

std::string NetworkUrlUtf8(std::u16string_view path) { return MediaSource::NetworkUrlUtf8(path); }

bool IsPlayableAudio(std::u16string_view path) { return !path.empty(); }

bool HasVideoExtension(std::u16string_view path) {
  static constexpr std::u16string_view kVideo[] = {u".mp4",  u".m4v", u".mkv",  u".mov", u".avi",
                                                   u".webm", u".ts",  u".m2ts", u".wmv", u".flv"};
  std::u16string ext = MediaSource::ToLowerText(MediaSource::PathExtension(path));
  for (auto v : kVideo) {
    if (ext == v) return true;
  }
  return false;
}

bool IsRemotePath(std::u16string_view path) {
  if (MediaSource::IsNetworkStream(path)) return true;
  return path.size() >= 3 && (path[0] == u'/' || path[0] == u'\\') && path[1] == path[0] &&
         path[2] != u'.';
}

bool PathExists(std::u16string_view path) { return zfs::Exists(path); }

}  // namespace DecoderLocations
