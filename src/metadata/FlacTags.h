#pragma once
// The tags of FLAC files: the first VORBIS_COMMENT metadata block read into a TrackTags, and three
// writers that rebuild that block and rewrite the file around it (every other block and the audio
// frames copied byte for byte). The full writer replaces the entries the record carries and keeps
// the vendor and every other entry; the rating and ReplayGain writers replace only their own
// entries and refuse to write when the old block cannot be parsed whole.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/ReplayGainTagValues.h"
#include "media/TrackTags.h"

namespace MediaSource {
class FileHead;
}

// The vendor text of a comment block built from nothing.
inline constexpr char kFlacVendor[] = "zlvPlayer";

// Failure texts through LastTagError and *error; fallback "无法读取 FLAC 标签". A file without a
// comment block reads as success with an empty record; a comment block whose lengths or count claim
// more than it holds fails (with the entries read up to there in the record).
bool ReadFlacTags(std::u16string_view path, TrackTags& out, std::string* error, bool withLyrics);
// The same over a file opened already, its head read (closed once the blocks are read).
bool ReadFlacTags(MediaSource::FileHead& file, TrackTags& out, std::string* error, bool withLyrics);
// Fallback text "保存 FLAC 标签失败".
bool WriteFlacTags(std::u16string_view path, const TrackTags& tags, std::string* error);
// Stars clamped to 0..5; 0 removes every rating entry.
bool WriteFlacRating(std::u16string_view path, int stars, std::string& error);
bool WriteFlacReplayGain(std::u16string_view path, const ReplayGainTagValues& values,
                         std::string& error);

// A VORBIS_COMMENT body split into its parts.
struct VorbisComment {
  bool vendorRead = false;  // the vendor and the entry count were there
  bool complete = false;    // every counted entry was there
  std::string vendor;
  std::vector<std::string> entries;  // KEY=value, as stored
};
VorbisComment ParseVorbisComment(std::string_view body);
// The same without copies: each entry as it is met. False when the vendor and count are not there;
// *complete (when given) tells whether every counted entry was there.
bool VisitVorbisComment(std::string_view body, const std::function<void(std::string_view)>& entry,
                        bool* complete = nullptr);
std::string BuildVorbisComment(std::string_view vendor, const std::vector<std::string>& entries);
