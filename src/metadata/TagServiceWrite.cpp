// Writing side of the tag service: tags, ratings and ReplayGain values of MP3 and FLAC files, also
// inside ZIP archives.

#include <algorithm>
#include <functional>

#include "foundation/Localization.h"
#include "foundation/PoolBuf.h"
#include "lib/text/Utf.h"
#include "media/NetworkLocations.h"
#include "media/ZipAudio.h"
#include "metadata/FlacTags.h"
#include "metadata/Id3v2Tag.h"
#include "metadata/LocationTitles.h"
#include "metadata/TagError.h"
#include "metadata/TagService.h"
#include "platform/fs/File.h"
#include "platform/fs/FileSystem.h"

namespace {

constexpr size_t kYearChars = 4;
constexpr int kMaxStars = 5;
constexpr uint64_t kZipCopyBlockBytes = 65536;
// Read and write for the file's owner alone.
constexpr uint32_t kZipTempPermissions = 0600;

// Puts into the field sets each field of the record whose value differs from what a read of the
// tag shows (the ID3v2 set, which the load filled from the trailer where it had no value), so a
// save rewrites only what the user changed and the ID3v2 tag it writes carries every field the
// file held. The trailer takes a changed value only when it is in the file. False when nothing
// changed.
bool ApplyChangedFields(Id3v2Tag& tag, const TrackTags& t) {
  Id3TagFields& v2 = tag.id3v2;
  Id3TagFields& v1 = tag.id3v1;
  bool any = false;
  auto text = [&](std::u16string Id3TagFields::*field, std::u16string_view value, bool inV1) {
    // An empty value is not skipped: it differs from a filled field and clears it, so the caller
    // has to pass a complete record, lyrics included.
    if (value == v2.*field) return;
    v2.*field = value;
    if (inV1 && v1.present) v1.*field = value;
    any = true;
  };
  text(&Id3TagFields::title, SharedTextView(t.title), true);
  text(&Id3TagFields::artist, SharedTextView(t.artist), true);
  text(&Id3TagFields::album, SharedTextView(t.album), true);
  // ID3v1 has no place for an album artist, nor for the lyrics below, so these two change the
  // ID3v2 set alone.
  text(&Id3TagFields::albumArtist, SharedTextView(t.albumArtist), false);
  text(&Id3TagFields::year, SharedTextView(t.year), true);
  text(&Id3TagFields::comment, t.comment, true);
  text(&Id3TagFields::genre, SharedTextView(t.genre), true);
  text(&Id3TagFields::lyrics, t.lyrics, false);
  // The ID3v1 year field is four characters wide: "2021-05-03" stays whole in the ID3v2 set and
  // becomes "2021" in the trailer set. The cut by itself does not count as a change.
  if (v1.year.size() > kYearChars) v1.year.resize(kYearChars);
  if (t.trackNumber != v2.track) {
    v2.track = t.trackNumber;
    if (v1.present) v1.track = t.trackNumber;
    any = true;
  }
  if (t.rating != v2.rating) {
    v2.rating = t.rating;
    any = true;
  }
  // Set whatever the load found, since the changed values live in the ID3v2 set and ReadMp3 takes
  // rating and lyrics from it only when it is present.
  if (any) v2.present = true;
  return any;
}

// A track inside a ZIP archive is copied out into a private temporary file (named by the prefix,
// with the entry's extension), rewritten there by the inner writer and put back into the
// archive. The temporary is removed on every path.
bool RewriteZipMember(std::u16string_view location, const std::u16string& archive,
                      const std::u16string& entry, const char* prefix, const char* poolTag,
                      const std::function<bool(const std::u16string&, std::string&)>& inner,
                      const char* innerFailureText, std::string& error) {
  zfs::File temp;
  std::u16string tempPath;
  const std::u16string name = zfs::JoinPath(zfs::TempDirectory(), Utf8ToWide(prefix));
  // The temporary keeps the entry's extension because the inner writer picks its format through
  // TagFormatOf, which starts from the name.
  if (!temp.CreateUnique(name, ZipAudio::EntryExtension(location), kZipTempPermissions,
                         &tempPath)) {
    error = LocalizeUtf8("error.tag.temp_create");
    return false;
  }
  // Declared after tempPath, which it refers to, so it is destroyed while that string still
  // exists. It is built only once the file has been created, so a failed CreateUnique deletes
  // nothing.
  struct Remover {
    const std::u16string& path;
    ~Remover() { zfs::DeleteFile(path); }
  } remover{tempPath};

  ZipEntryReader reader;
  std::string text;
  if (!ZipAudio::OpenEntry(location, reader, &text)) {
    error = TextOr(text, "error.tag.zip_track_read");
    return false;
  }
  PoolBuf block(MemCategory::ParseTemp, poolTag);
  if (block.Reserve(kZipCopyBlockBytes)) {
    for (;;) {
      const int32_t n = reader.Read(block.data, static_cast<int32_t>(block.size));
      // A negative count is a failure and 0 the end of the entry; a block may come back partly
      // filled, so only n bytes are written.
      if (n < 0) {
        error = LocalizeUtf8("error.tag.zip_read");
        return false;
      }
      if (n == 0) break;
      if (!temp.Write(block.data, static_cast<size_t>(n))) {
        error = LocalizeUtf8("error.tag.temp_write_out");
        return false;
      }
    }
  }
  // Both ends are closed before the next steps: the inner writer opens the temporary by its path
  // and needs the finished copy, and ReplaceEntry then works on the archive the reader had open.
  temp.Close();
  reader.Close();
  block.Release();
  // ReplaceEntry has not run yet, so when the inner writer fails the archive keeps its old entry.
  if (!inner(tempPath, text)) {
    error = TextOr(text, innerFailureText);
    return false;
  }
  // Emptied so that a failed ReplaceEntry without words of its own falls back to its own key, not
  // to a text left by the earlier steps.
  text.clear();
  if (!ZipAudio::ReplaceEntry(archive, entry, tempPath, &text)) {
    error = TextOr(text, "error.tag.zip_write_back");
    return false;
  }
  return true;
}

bool IsMp3OrFlac(const std::u16string& ext) { return ext == u".mp3" || ext == u".flac"; }

}  // namespace

bool WriteFileTags(std::u16string_view path, const TrackTags& tags, std::string* error) {
  LastTagError().clear();
  if (path.empty()) return FailTag(error, LocalizeUtf8("error.tag.path_empty"));
  // A ZIP member gives its entry's extension; for a local file with an audio name the content
  // decides, so a FLAC stream named .mp3 takes the FLAC branch below.
  const std::u16string ext = TagFormatOf(path);
  // Tested before the format branches, since a member's format is .mp3 or .flac too and those
  // branches need a plain file path.
  if (ZipAudio::IsZipAudioUrl(path)) {
    std::u16string archive, entry;
    if (!ZipAudio::ParseZipAudioUrl(path, archive, entry))
      return FailTag(error, LocalizeUtf8("error.tag.zip_track_path"));
    if (!IsMp3OrFlac(ext)) return FailTag(error, LocalizeUtf8("error.tag.zip_format_unsupported"));
    std::string text;
    // Calls this function again on the temporary, which is a plain file and so goes straight to a
    // format branch. The nested call clears and sets LastTagError as well; on failure the outer
    // FailTag stores the final text over it.
    auto inner = [&tags](const std::u16string& temp, std::string& innerError) {
      return WriteFileTags(temp, tags, &innerError);
    };
    if (!RewriteZipMember(path, archive, entry, "zvt", "Tag.ZipExtract", inner,
                          "error.tag.temp_tags_write", text))
      return FailTag(error, text);
    return true;
  }
  if (IsCdLocation(path)) return FailTag(error, LocalizeUtf8("error.tag.audio_cd"));
  if (ext == u".mp3") {
    Id3v2Tag tag;
    if (!tag.Load(path, true)) return FailTag(error, TextOr(tag.error, "error.tag.mp3_open_tags"));
    // A record equal to the loaded tag is a success without a save, so the file is not rewritten.
    if (!ApplyChangedFields(tag, tags)) return true;
    if (!tag.Save()) return FailTag(error, TextOr(tag.error, "error.tag.mp3_save"));
    return true;
  }
  if (ext == u".flac") {
    std::string text;
    if (!WriteFlacTags(path, tags, &text))
      return FailTag(error, TextOr(text, "error.tag.flac_save"));
    return true;
  }
  return FailTag(error, LocalizeUtf8("error.tag.write_unsupported"));
}

bool WriteFileRating(std::u16string_view path, int stars, std::string* error) {
  LastTagError().clear();
  if (path.empty()) return FailTag(error, LocalizeUtf8("error.tag.path_empty"));
  // Out-of-range stars are no error: 7 becomes 5 and -1 becomes 0. The check after the save
  // compares with this clamped number.
  stars = std::clamp(stars, 0, kMaxStars);
  const std::u16string ext = TagFormatOf(path);
  if (ext == u".mp3") {
    Id3v2Tag tag;
    if (!tag.Load(path, false))
      return FailTag(error, TextOr(tag.error, "error.tag.mp3_open_rating"));
    // ReadMp3 shows no rating while the ID3v2 set is not present, so a file without that tag needs
    // the flag. Unlike WriteFileTags, this saves even when the rating is unchanged.
    tag.id3v2.present = true;
    tag.id3v2.rating = stars;
    if (!tag.Save()) return FailTag(error, TextOr(tag.error, "error.tag.mp3_rating_save"));
    // The saved tag is read again: a rating that would not read back is no success.
    if (tag.id3v2.rating != stars) return FailTag(error, LocalizeUtf8("error.tag.rating_mismatch"));
    return true;
  }
  if (ext == u".flac") {
    std::string text;
    if (!WriteFlacRating(path, stars, text))
      return FailTag(error, TextOr(text, "error.tag.flac_rating_save"));
    return true;
  }
  return FailTag(error, LocalizeUtf8("error.tag.rating_unsupported"));
}

ReplayGainWriteStatus WriteFileReplayGain(std::u16string_view path,
                                          const ReplayGainTagValues& values, std::string* error) {
  LastTagError().clear();
  // The comma discards FailTag's false and returns the status; the same form serves the other
  // failures here.
  if (path.empty()) return FailTag(error, LocalizeUtf8("error.tag.path_empty")), kReplayGainFailed;
  const std::u16string ext = TagFormatOf(path);
  if (ZipAudio::IsZipAudioUrl(path)) {
    if (!IsMp3OrFlac(ext)) return kReplayGainSkipped;
    std::u16string archive, entry;
    if (!ZipAudio::ParseZipAudioUrl(path, archive, entry))
      return FailTag(error, LocalizeUtf8("error.tag.zip_track_path")), kReplayGainFailed;
    std::string text;
    auto inner = [&values](const std::u16string& temp, std::string& innerError) {
      // Only a written result counts. If an entry named .mp3 turns out to hold another format, the
      // nested call returns skipped without a text, and the member is reported as failed with the
      // fallback text.
      return WriteFileReplayGain(temp, values, &innerError) == kReplayGainWritten;
    };
    if (!RewriteZipMember(path, archive, entry, "zrg", "Tag.ZipRgExtract", inner,
                          "error.tag.temp_replaygain_write", text))
      return FailTag(error, text), kReplayGainFailed;
    return kReplayGainWritten;
  }
  // WriteFileTags reports an audio CD as an error; here such locations are skipped and leave the
  // error text empty.
  if (IsCdLocation(path) || MediaSource::IsNetworkStream(path)) return kReplayGainSkipped;
  if (ext == u".mp3") {
    Id3v2Tag tag;
    if (!tag.Load(path, false))
      return FailTag(error, TextOr(tag.error, "error.tag.mp3_open_replaygain")), kReplayGainFailed;
    if (!tag.WriteReplayGain(values))
      return FailTag(error, TextOr(tag.error, "error.tag.mp3_replaygain_save")), kReplayGainFailed;
    return kReplayGainWritten;
  }
  if (ext == u".flac") {
    std::string text;
    if (!WriteFlacReplayGain(path, values, text))
      return FailTag(error, TextOr(text, "error.tag.flac_replaygain_save")), kReplayGainFailed;
    return kReplayGainWritten;
  }
  // Other formats, such as a local Ogg file, end here: skipped, with no error text.
  return kReplayGainSkipped;
}
