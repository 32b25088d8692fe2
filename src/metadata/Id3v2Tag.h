#pragma once
// The tags of an MP3 file: the ID3v2 tag at its start and the ID3v1 trailer at its end, read into
// two sets of plain fields and written back by rewriting the file through a temporary sibling.
// A load fills each field the ID3v2 tag lacks from the trailer, so every tag a save writes and
// every tag a ReplayGain write makes carries every field the file holds. A save rewrites only the
// frames of the fields whose value differs from what the ID3v2 tag held; every other frame
// (pictures, user texts, other programs' comments and ratings, unknown frames, and the frames of
// unchanged fields) is kept byte for byte. A version-4 tag stays at version 4; a version-2 tag is
// converted frame by frame to version 3, and a save is refused when one of its frames has no
// version-3 form. The ID3v1 trailer is rebuilt only when its fields changed. One object belongs to
// one thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/PoolBuf.h"
#include "metadata/ReplayGainTagValues.h"
#include "platform/fs/File.h"

struct Id3TagFields {
  bool present = false;  // the set is in the file (reading) or is to be written (saving)
  std::u16string title;
  std::u16string artist;
  std::u16string album;
  std::u16string albumArtist;  // ID3v2 only
  std::u16string year;
  std::u16string comment;
  std::u16string genre;
  std::u16string lyrics;  // ID3v2 only
  int32_t track = 0;      // 0: none
  int32_t rating = 0;     // stars 0 to 5, ID3v2 only

  bool operator==(const Id3TagFields&) const = default;
};

// The e-mail text of the rating frames this program writes.
inline constexpr char kId3RatingEmail[] = "zlvPlayer";

class Id3v2Tag {
 public:
  Id3v2Tag();
  ~Id3v2Tag();
  Id3v2Tag(const Id3v2Tag&) = delete;
  Id3v2Tag& operator=(const Id3v2Tag&) = delete;

  // Replaces the whole state by what the file holds. False with error set.
  bool Load(std::u16string_view path, bool withLyrics);
  // The same from a file already open for reading (the file position is not used).
  bool LoadFrom(zfs::File& file, std::u16string_view path, bool withLyrics);
  // Writes id3v2 (when present) and id3v1 (when present) into the file at path.
  bool Save();
  // Replaces the ReplayGain TXXX frames of the file's tag, keeping every other frame.
  bool WriteReplayGain(const ReplayGainTagValues& values);

  std::u16string path;
  PoolBuf rawTag;         // the whole ID3v2 tag as last read or written; empty without one
  int64_t fileSize = 0;   // at the last load or save (-1 when unknown after a save)
  uint64_t tagEnd = 0;    // where the audio data starts
  uint64_t audioEnd = 0;  // where the audio data ends (the ID3v1 trailer or the file's end)
  Id3TagFields id3v1;
  Id3TagFields id3v2;  // with the fields it lacks taken from the trailer (present stays as read)
  std::string error;       // UTF-8, empty after a success
  int32_t withLyrics = 1;  // whether USLT frames were read

 private:
  bool ParseFrames();
  // The frames of the loaded tag with those of the changed fields replaced.
  std::string MergedFrames(const class Id3FrameList& old, uint8_t major) const;

  // The field sets as last loaded or saved: a save compares against them.
  Id3TagFields loadedV1_;
  Id3TagFields loadedV2_;
  // The COMM and USLT frames (indexes in the loaded tag's frame list, -1 for none) the comment
  // and lyrics were read from, whether they have no description (only those are owned), and
  // their language.
  int commentFrame_ = -1;
  bool commentOwned_ = false;
  std::string commentLanguage_;
  int lyricsFrame_ = -1;
  bool lyricsOwned_ = false;
  std::string lyricsLanguage_;
  bool foreignPopm_ = false;  // another program's POPM is in the tag
  // Writes newTag (may be empty), the audio and the trailer into a temporary and replaces the file.
  bool Rewrite(const std::string& newTag, const char* poolTag, bool keepTrailerBytes);
  void StoreRawTag(const std::string& tag);
};

// The ID3v2.3 or v2.4 frames that a field set gives, in this order: TIT2, TPE1, TALB, TPE2, TYER
// (v2.3) or TDRC (v2.4), TRCK, TCON, COMM, USLT, POPM; each only when its field has a value.
std::string BuildId3Frames(const Id3TagFields& fields, uint8_t major);
// The 128-byte ID3v1.1 trailer of a field set: each field in ISO-8859-1 when its written part fits
// it, else in the legacy code page (GBK).
std::string BuildId3v1(const Id3TagFields& fields);
// Parses a 128-byte trailer that starts with "TAG".
void ParseId3v1(std::string_view trailer, Id3TagFields& out);
