/*
 * Decides from the text of a location whether it names audio. One extension table feeds both the
 * test and the open-file dialog's pattern, so an extension added there reaches both; the playlist
 * patterns go only into the dialog.
 */
#include "media/AudioFileTypes.h"

#include <array>

#include "media/Location.h"
#include "media/LocationText.h"

namespace {

constexpr std::array<std::u16string_view, 36> kAudioExtensions = {
    u".mp3",  u".mp2", u".mp1", u".m4a",  u".m4b",  u".mp4",  u".aac",  u".ogg",  u".oga",
    u".opus", u".spx", u".mpc", u".ac3",  u".dts",  u".wma",  u".flac", u".wv",   u".ape",
    u".tak",  u".wav", u".w64", u".rf64", u".aiff", u".aif",  u".aifc", u".au",   u".snd",
    u".dsf",  u".dff", u".mka", u".mkv",  u".webm", u".weba", u".ts",   u".m2ts", u".mts"};

constexpr std::u16string_view kPlaylistPatterns = u";*.m3u;*.m3u8";

}  // namespace

bool IsAudioExtension(std::u16string_view extension) {
  if (extension.empty()) return false;
  for (auto e : kAudioExtensions)
    if (MediaSource::EqualsNoCase(extension, e)) return true;
  return false;
}

bool IsAudioFile(const MediaSource::Location& location) {
  // A network stream counts as audio without a look at its extension, as its address need not end
  // in one.
  if (location.IsNetworkStream()) return true;
  if (location.IsCdAudioUrl() || location.IsCdDiscUrl())
    return IsAudioExtension(MediaSource::PathExtension(location.Text()));
  return IsAudioExtension(location.LowerExtension());
}

bool IsAudioFile(std::u16string_view location) {
  return IsAudioFile(MediaSource::Location(std::u16string(location)));
}

const std::u16string& M3uFileDialogFilter() {
  // Built once, on the first call; C++ makes that thread-safe for a local static.
  static const std::u16string filter = [] {
    std::u16string f;
    for (auto e : kAudioExtensions) {
      if (!f.empty()) f += u';';
      f += u'*';
      f += e;
    }
    f += kPlaylistPatterns;
    return f;
  }();
  return filter;
}
