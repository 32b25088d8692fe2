/*
 * Turns a track's location into a text to show by testing its kind in a fixed order: network
 * stream, ZIP entry, CD, and last a plain file path, which is what remains. Both title functions
 * follow that order, and the one for missing tag titles hands CD locations to the other. The
 * folder test compares trimmed copies of the album text and the parent folder's name. Nothing here
 * keeps state between calls.
 */
#include "metadata/LocationTitles.h"

#include <array>

#include <fmt/format.h>

#include "lib/text/Utf.h"
#include "media/CdLocations.h"
#include "media/LocationText.h"
#include "media/NetworkLocations.h"
#include "media/ZipAudio.h"

namespace {

constexpr char kCdTrackTitleFormat[] = "Track {:02d}";

// Entries must be lower case, because IsFolderNameAlbum compares them with the lowered folder
// name.
constexpr std::array<std::u16string_view, 16> kGenericFolderNames = {
    u"mp3", u"mp2", u"flac",  u"wav",    u"ape",   u"aac",      u"ogg",      u"wma",
    u"dsf", u"dff", u"music", u"musics", u"audio", u"lossless", u"download", u"downloads"};

bool IsTagWhitespace(char16_t c) {
  return c == u'\t' || c == u'\n' || c == u'\r' || c == u' ' || c == u'\u3000';
}

// The name up to its last '.', unless that dot is the first character.
std::u16string_view CutExtension(std::u16string_view name) {
  // "a.b.mp3" becomes "a.b", while ".mp3" stays whole instead of becoming an empty title.
  const size_t dot = name.rfind(u'.');
  return dot == std::u16string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

// The path without its last component.
std::u16string_view ParentOf(std::u16string_view path) {
  const size_t sep = MediaSource::LastPathSeparator(path);
  return sep == std::u16string_view::npos ? std::u16string_view() : path.substr(0, sep);
}

}  // namespace

bool IsCdLocation(std::u16string_view location) {
  return CdRom::IsCdAudioUrl(location) || CdRom::IsCdDiscUrl(location);
}

uint32_t CdLocationTrack(std::u16string_view location) {
  char16_t drive = 0;
  uint32_t track = 0;
  std::string discKey;
  if (CdRom::ParseCdAudioUrl(location, drive, track) ||
      CdRom::ParseCdDiscUrl(location, discKey, track))
    return track;
  return 0;
}

std::u16string CdTrackTitle(uint32_t track) {
  return Utf8ToWide(fmt::format(kCdTrackTitleFormat, track));
}

std::u16string TrimWhitespace(std::u16string text) {
  size_t end = text.size();
  while (end > 0 && IsTagWhitespace(text[end - 1])) --end;
  size_t begin = 0;
  while (begin < end && IsTagWhitespace(text[begin])) ++begin;
  // The end is cut first, so begin is still a valid index; for white space alone both are 0 and
  // the result is empty.
  text.erase(end);
  text.erase(0, begin);
  return text;
}

std::u16string TrackDisplayTitle(std::u16string_view location) {
  if (MediaSource::IsNetworkStream(location))
    return MediaSource::NetworkStreamDisplayName(location);
  if (ZipAudio::IsZipAudioUrl(location)) return ZipAudio::EntryFileName(location);
  if (IsCdLocation(location)) {
    // With track 0 there is no number to show, so the location falls through to its file name
    // part.
    if (const uint32_t track = CdLocationTrack(location)) return CdTrackTitle(track);
  }
  return std::u16string(MediaSource::FileNamePart(location));
}

std::u16string TrackTitleFromPath(std::u16string_view location) {
  if (MediaSource::IsNetworkStream(location))
    return MediaSource::NetworkStreamDisplayName(location);
  if (ZipAudio::IsZipAudioUrl(location))
    return std::u16string(CutExtension(ZipAudio::EntryFileName(location)));
  if (IsCdLocation(location)) return TrackDisplayTitle(location);
  const std::u16string_view name = MediaSource::FileNamePart(location);
  const std::u16string_view ext = MediaSource::PathExtension(location);
  // Relies on ext being the tail of name: a longer ext would wrap the unsigned subtraction.
  return std::u16string(name.substr(0, name.size() - ext.size()));
}

bool IsFolderNameAlbum(std::u16string_view path, std::u16string_view albumText) {
  if (path.empty() || MediaSource::IsNetworkStream(path) || IsCdLocation(path)) return false;
  const std::u16string folder =
      TrimWhitespace(std::u16string(MediaSource::FileNamePart(ParentOf(path))));
  const std::u16string album = TrimWhitespace(std::u16string(albumText));
  // Without this check a path with no folder would match a missing album, since two empty texts
  // are equal.
  if (folder.empty() || album.empty()) return false;
  const std::u16string lower = MediaSource::ToLowerText(folder);
  for (std::u16string_view generic : kGenericFolderNames)
    if (lower == generic) return false;
  return MediaSource::EqualsNoCase(album, folder);
}
