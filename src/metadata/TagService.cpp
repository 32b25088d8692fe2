// Reading side of the tag service: reads, merges, support levels.

#include "metadata/TagService.h"

#include <cstring>
#include <string>
#include <string_view>

#include "foundation/Failure.h"
#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "media/AudioFileTypes.h"
#include "media/FFmpegAudioDecoder.h"
#include "media/LocalPaths.h"
#include "media/Location.h"
#include "media/LocationText.h"
#include "media/NetworkLocations.h"
#include "media/PlayableAudio.h"
#include "media/ZipAudio.h"
#include "metadata/FFmpegTags.h"
#include "metadata/FlacTags.h"
#include "metadata/Id3v2Tag.h"
#include "metadata/LocationTitles.h"
#include "metadata/Mp3FrameBitrate.h"
#include "metadata/OggTags.h"
#include "metadata/TagError.h"

namespace {

constexpr std::u16string_view kMp3Extension = u".mp3";
constexpr std::u16string_view kFlacExtension = u".flac";
// Enough of a file's start for the FLAC signature.
constexpr size_t kFormatHeadBytes = 64;

bool HasAnyText(const TrackTags& t) {
  for (const SharedText* f : {&t.title, &t.artist, &t.albumArtist, &t.album, &t.genre, &t.year})
    if (!SharedTextView(*f).empty()) return true;
  return false;
}

const std::u16string& Pick(const std::u16string& v2, const std::u16string& v1) {
  return v2.empty() ? v1 : v2;
}

bool ReadMp3(std::u16string_view path, TrackTags& out, std::string* error, bool withLyrics) {
  // One open serves the tag, the trailer and the first frame header.
  zfs::File file;
  file.Open(path, zfs::OpenMode::Read);
  Id3v2Tag tag;
  if (!tag.LoadFrom(file, path, withLyrics))
    return FailTag(error, TextOr(tag.error, "error.tag.mp3_read"));
  const Id3TagFields& v2 = tag.id3v2;
  const Id3TagFields& v1 = tag.id3v1;
  AssignSharedText(out.title, std::u16string(Pick(v2.title, v1.title)));
  AssignSharedText(out.artist, std::u16string(Pick(v2.artist, v1.artist)));
  AssignSharedText(out.album, std::u16string(Pick(v2.album, v1.album)));
  AssignSharedText(out.albumArtist, std::u16string(v2.albumArtist));
  AssignSharedText(out.year, std::u16string(Pick(v2.year, v1.year)));
  out.comment = Pick(v2.comment, v1.comment);
  AssignSharedText(out.genre, std::u16string(Pick(v2.genre, v1.genre)));
  if (withLyrics && v2.present) out.lyrics = v2.lyrics;
  out.trackNumber = v2.track >= 1 ? v2.track : v1.track;
  out.rating = v2.present ? v2.rating : 0;
  // The bit rate scan starts after the tag whose header was just read (at 0 without one).
  char header[10] = {};
  if (tag.rawTag.size >= sizeof(header)) std::memcpy(header, tag.rawTag.data, sizeof(header));
  out.bitRate = Mp3FrameBitrateAfter(file, header);
  return true;
}

// Fills the empty fields of out from r.
void TopUp(TrackTags& out, const TrackTags& r, bool withLyrics) {
  auto fill = [](SharedText& dst, const SharedText& src) {
    if (SharedTextView(dst).empty() && !SharedTextView(src).empty()) dst = src;
  };
  fill(out.title, r.title);
  fill(out.artist, r.artist);
  fill(out.albumArtist, r.albumArtist);
  fill(out.album, r.album);
  fill(out.genre, r.genre);
  fill(out.year, r.year);
  if (out.comment.empty()) out.comment = r.comment;
  if (withLyrics && out.lyrics.empty()) out.lyrics = r.lyrics;
  if (out.trackNumber < 1 && r.trackNumber > 0) out.trackNumber = r.trackNumber;
  if (out.rating < 1 && r.rating > 0) out.rating = r.rating;
}

// noneIsRead: a file read without any of the six texts is true (else false without a reason).
bool ReadFlac(const MediaSource::Location& location, TrackTags& out, std::string* error,
              bool withLyrics, MediaSource::FileHead* head, bool noneIsRead) {
  const std::u16string& path = location.Text();
  if (location.IsRemote()) {
    if (ReadTagsViaFFmpeg(location, out, nullptr, withLyrics) && HasAnyText(out)) return true;
    if (!ReadFlacTags(path, out, error, withLyrics)) return false;
    return noneIsRead || HasAnyText(out);
  }
  const bool read = head && head->IsOpen() ? ReadFlacTags(*head, out, error, withLyrics)
                                           : ReadFlacTags(path, out, error, withLyrics);
  if (read && !SharedTextView(out.album).empty() && !SharedTextView(out.title).empty() &&
      (!SharedTextView(out.artist).empty() || !SharedTextView(out.albumArtist).empty()))
    return true;
  TrackTags r;
  // The top-up's own failure is no reason of this read: the reason stays the FLAC reader's.
  const std::string reason = LastTagError();
  const bool topped = ReadTagsViaFFmpeg(location, r, nullptr, withLyrics);
  LastTagError() = reason;
  if (topped) {
    TopUp(out, r, withLyrics);
  } else if (!read) {
    return false;
  }
  return noneIsRead || HasAnyText(out);
}

bool IsOggTagExtension(const std::u16string& ext) {
  return ext == u".ogg" || ext == u".oga" || ext == u".opus";
}

std::u16string TrimmedIswspace(const SharedText& text) {
  std::u16string t(SharedTextView(text));
  TrimWhitespaceInPlace(t);
  return t;
}

}  // namespace

std::u16string LowerCaseExtension(const MediaSource::Location& path) {
  if (path.IsZipAudioUrl() || path.IsLocalFile()) return path.LowerExtension();
  return MediaSource::ToLowerText(MediaSource::PathExtension(path.Text()));
}

std::u16string LowerCaseExtension(std::u16string_view path) {
  return LowerCaseExtension(MediaSource::Location(std::u16string(path)));
}

std::u16string TagFormatOf(const MediaSource::Location& location, MediaSource::FileHead* head) {
  std::u16string ext = LowerCaseExtension(location);
  // The name decides only whether a file is taken as audio at all; within the audio names the
  // content decides (an Ogg stream named .flac, a FLAC named .m4a, MPEG audio named .wav).
  if (!IsAudioExtension(ext) || !location.IsLocalFile() || location.IsRemote()) return ext;
  MediaSource::FileHead own;
  MediaSource::FileHead* file = head && head->IsOpen() ? head : &own;
  if (!file->IsOpen() && !own.Open(location.Text(), kFormatHeadBytes)) return ext;
  // The playability test is the one judge of what the bytes hold (a FLAC stream named .mp3, MPEG
  // audio named .flac), as playback, the scan and the window take it.
  std::u16string held;
  MediaSource::JudgeAudio(location, file, &held);
  return held.empty() ? ext : held;
}

std::u16string TagFormatOf(std::u16string_view path) {
  return TagFormatOf(MediaSource::Location(std::u16string(path)));
}

namespace {

// The tags of a location by its kind, false with LastTagError set when they cannot be read;
// *opened tells whether a reader tried the file (not so for a location refused by its kind).
bool ReadTagsOf(const MediaSource::Location& location, TrackTags& out, std::string* error,
                bool withLyrics, MediaSource::FileHead* head, bool noneIsRead, bool* opened) {
  *opened = false;
  LastTagError().clear();
  out = TrackTags();
  const std::u16string& path = location.Text();
  if (path.empty()) return FailTag(error, LocalizeUtf8("error.tag.path_empty"));
  if (location.IsNetworkStream()) return FailTag(error, LocalizeUtf8("error.tag.network_stream"));
  if (location.IsCdAudioUrl() || location.IsCdDiscUrl()) {
    if (const uint32_t track = location.CdTrackNumber()) {
      out.trackNumber = static_cast<int32_t>(track);
      AssignSharedText(out.title, CdTrackTitle(track));
    }
    return true;
  }
  if (location.IsZipAudioUrl()) return ReadTagsViaFFmpeg(location, out, error, withLyrics);
  // A local file named for Ogg whose bytes our Ogg reader takes is what its name says: read at
  // once, it needs no look at its head first (the format judge below decides every other file).
  bool oggTried = false;
  if (!(head && head->IsOpen()) && location.IsLocalFile() && !location.IsRemote() &&
      IsOggTagExtension(LowerCaseExtension(location))) {
    std::string text;
    if (ReadOggTags(path, out, &text, withLyrics)) {
      *opened = true;
      return true;
    }
    out = TrackTags();
    LastTagError().clear();
    oggTried = true;
  }
  const std::u16string ext = TagFormatOf(location, head);
  const int level = TagSupportLevelOf(location, ext);
  *opened =
      ext == kMp3Extension || ext == kFlacExtension || IsOggTagExtension(ext) || level != kTagsNone;
  if (ext == kMp3Extension) {
    if (location.IsRemote()) return ReadTagsViaFFmpeg(location, out, error, withLyrics);
    return ReadMp3(path, out, error, withLyrics);
  }
  if (ext == kFlacExtension) return ReadFlac(location, out, error, withLyrics, head, noneIsRead);
  if (IsOggTagExtension(ext) && !location.IsRemote() && !oggTried) {
    // Our own reader for Vorbis and Opus; other Ogg streams (FLAC, Speex) go to FFmpeg.
    std::string text;
    if (ReadOggTags(path, out, &text, withLyrics)) return true;
    LastTagError().clear();
  }
  if (level != kTagsNone) return ReadTagsViaFFmpeg(location, out, error, withLyrics);
  return FailTag(error, LocalizeUtf8("error.tag.format_unsupported"));
}

}  // namespace

bool ReadFileTags(std::u16string_view path, TrackTags& out, std::string* error, bool withLyrics) {
  return ReadFileTags(MediaSource::Location(std::u16string(path)), out, error, withLyrics);
}

bool ReadFileTags(const MediaSource::Location& location, TrackTags& out, std::string* error,
                  bool withLyrics) {
  return ReadFileTags(location, out, error, withLyrics, nullptr);
}

namespace {

bool ReadTags(const MediaSource::Location& location, TrackTags& out, std::string* error,
              bool withLyrics, MediaSource::FileHead* head, bool noneIsRead) {
  bool opened = false;
  if (ReadTagsOf(location, out, error, withLyrics, head, noneIsRead, &opened)) return true;
  // A local file that is not there, is a folder or cannot be opened is told so, as playback tells
  // it, rather than as a format's read failure (a folder or a missing file whose name has no
  // taggable type too). Asked only after a failure: a scan opens each file once.
  if ((opened && LastTagError().empty()) || location.Text().empty() || location.IsRemote() ||
      location.IsZipAudioUrl() || location.IsCdAudioUrl() || location.IsCdDiscUrl() ||
      location.IsNetworkStream())
    return false;
  const std::string why = MediaSource::LocalOpenFailure(location.Text());
  if (why.empty()) return false;
  return FailTag(error, FailureText(why));
}

}  // namespace

bool ReadFileTags(const MediaSource::Location& location, TrackTags& out, std::string* error,
                  bool withLyrics, MediaSource::FileHead* head) {
  return ReadTags(location, out, error, withLyrics, head, false);
}

bool ReadFileTagsOrNone(const MediaSource::Location& location, TrackTags& out, std::string* error,
                        bool withLyrics) {
  return ReadTags(location, out, error, withLyrics, nullptr, true);
}

bool ReadFileTagsOrNone(std::u16string_view path, TrackTags& out, std::string* error,
                        bool withLyrics) {
  return ReadFileTagsOrNone(MediaSource::Location(std::u16string(path)), out, error, withLyrics);
}

void MergeFileTags(std::u16string_view path, TrackTags& stored) {
  const MediaSource::Location location{std::u16string(path)};
  if (location.Empty() || location.IsNetworkStream() || location.IsCdAudioUrl() ||
      location.IsCdDiscUrl())
    return;
  // A stored album that only repeats the folder's name is no album; the file's own album tag
  // is the album, also when it is named like its folder.
  if (IsFolderNameAlbum(path, TrimmedIswspace(stored.album))) ClearSharedText(stored.album);
  TrackTags f;
  if (!ReadFileTags(location, f, nullptr, false)) return;
  const std::u16string fa = TrimmedIswspace(f.album);
  if (!fa.empty()) {
    const std::u16string sa = TrimmedIswspace(stored.album);
    const bool keepStored =
        !sa.empty() && !IsFolderNameAlbum(path, sa) && MediaSource::EqualsNoCase(sa, fa);
    if (!keepStored) stored.album = f.album;
  }
  for (auto field : {&TrackTags::title, &TrackTags::artist, &TrackTags::albumArtist,
                     &TrackTags::genre, &TrackTags::year}) {
    if (SharedTextView(stored.*field).empty() && !SharedTextView(f.*field).empty())
      stored.*field = f.*field;
  }
}

bool IsTagWritableFormat(std::u16string_view path) {
  return IsTagWritableFormat(MediaSource::Location(std::u16string(path)));
}

bool IsTagWritableFormat(const MediaSource::Location& path) {
  return TagSupportLevel(path) == kTagsReadWrite;
}

int TagSupportLevel(std::u16string_view path) {
  return TagSupportLevel(MediaSource::Location(std::u16string(path)));
}

int TagSupportLevel(const MediaSource::Location& path) {
  if (path.Empty() || path.IsNetworkStream() || path.IsCdAudioUrl() || path.IsCdDiscUrl())
    return TagSupportLevelOf(path, std::u16string());
  return TagSupportLevelOf(path, TagFormatOf(path));
}

int TagSupportLevelOf(const MediaSource::Location& path, std::u16string_view format) {
  if (path.Empty() || path.IsNetworkStream()) return kTagsNone;
  if (path.IsCdAudioUrl() || path.IsCdDiscUrl()) return kTagsReadOnly;
  // MP3 and FLAC content is tagged by our own writers, whatever the name (a video name too).
  if (format == kMp3Extension || format == kFlacExtension) return kTagsReadWrite;
  if (MediaSource::HasVideoExtension(path)) return kTagsNone;
  if (IsAudioFile(path)) return kTagsReadOnly;
  return kTagsNone;
}

int Mp3BitrateOf(std::u16string_view path) {
  if (path.empty() || ZipAudio::IsZipAudioUrl(path) || IsCdLocation(path) ||
      LowerCaseExtension(path) != u".mp3")
    return 0;
  return ReadMp3FrameBitrate(path);
}

void UseOwnTagTexts(const MediaSource::Location& location, std::vector<TrackInfoTag>& tags) {
  if (!location.IsLocalFile() || location.IsRemote()) return;
  MediaSource::FileHead head;
  if (!head.Open(location.Text(), kFormatHeadBytes)) return;
  const std::u16string format = TagFormatOf(location, &head);
  if (format != kMp3Extension && format != kFlacExtension && !IsOggTagExtension(format)) return;
  TrackTags t;
  if (!ReadFileTags(location, t, nullptr, false, &head)) return;
  // ID3 frames hold several values apart by zero bytes: FFmpeg keeps the first. Vorbis comments
  // hold one value each: FFmpeg joins a key's several with ";", our reader keeps the last title,
  // album and genre, and joins several artists as the library shows them.
  const bool id3 = format == kMp3Extension;
  const struct {
    const char* key;
    std::u16string_view text;
    bool ours;
  } texts[] = {{"title", SharedTextView(t.title), id3},
               {"artist", SharedTextView(t.artist), true},
               {"album", SharedTextView(t.album), id3},
               {"album_artist", SharedTextView(t.albumArtist), true},
               {"genre", SharedTextView(t.genre), id3}};
  for (const auto& f : texts)
    if (f.ours && !f.text.empty()) SetKnownTrackTag(tags, f.key, WideToUtf8(f.text));
  // The date and the track number as FFmpeg gives them (a whole date, "3/12"), ours where it has
  // none; comments as FFmpeg gives them (one text each, under their own keys).
  auto has = [&tags](std::string_view key) {
    for (const TrackInfoTag& tag : tags)
      if (tag.key == key) return true;
    return false;
  };
  if (!has("date") && !SharedTextView(t.year).empty())
    SetKnownTrackTag(tags, "date", WideToUtf8(SharedTextView(t.year)));
  if (!has("track") && t.trackNumber > 0)
    SetKnownTrackTag(tags, "track", std::to_string(t.trackNumber));
}
