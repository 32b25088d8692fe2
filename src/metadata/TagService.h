#pragma once
// The one door through which the rest of the system reads and writes the tags of a track location:
// local files, tracks inside ZIP archives and audio CD tracks (network streams are refused). MP3
// goes through the own ID3 code, FLAC and local Ogg Vorbis and Opus files through the own
// Vorbis-comment code, everything else through FFmpeg's metadata. Free functions without shared
// state; failures leave a Chinese UTF-8 text in the calling thread's LastTagError and in *error
// when given.

#include <string>
#include <string_view>
#include <vector>

#include "media/TrackInfo.h"
#include "media/TrackTags.h"
#include "metadata/ReplayGainTagValues.h"
#include "metadata/TagError.h"

namespace MediaSource {
class FileHead;
class Location;
}  // namespace MediaSource

// Tag support levels.
inline constexpr int kTagsNone = 0;
inline constexpr int kTagsReadWrite = 2;
inline constexpr int kTagsReadOnly = 3;

bool ReadFileTags(const MediaSource::Location& path, TrackTags& out, std::string* error,
                  bool withLyrics);
bool ReadFileTags(std::u16string_view path, TrackTags& out, std::string* error, bool withLyrics);
// The same through a file opened on the location's path with its head read (FileHead): a FLAC
// file's blocks are read from it without opening the file again; other kinds open it as usual.
bool ReadFileTags(const MediaSource::Location& path, TrackTags& out, std::string* error,
                  bool withLyrics, MediaSource::FileHead* head);
// As ReadFileTags, for those who show or edit what a file carries: a file that was read but holds
// no tag text (a FLAC fresh from its encoder) is true with the empty record; false is a read that
// failed, its reason in LastTagError and *error.
bool ReadFileTagsOrNone(const MediaSource::Location& path, TrackTags& out, std::string* error,
                        bool withLyrics);
bool ReadFileTagsOrNone(std::u16string_view path, TrackTags& out, std::string* error,
                        bool withLyrics);
// Writes title, artist, album, album artist (FLAC), year, comment, genre, lyrics, track number and
// rating of the record; everything else in the file's tags stays.
bool WriteFileTags(std::u16string_view path, const TrackTags& tags, std::string* error);
// Stars clamped to 0..5; 0 removes the rating.
bool WriteFileRating(std::u16string_view path, int stars, std::string* error);
ReplayGainWriteStatus WriteFileReplayGain(std::u16string_view path,
                                          const ReplayGainTagValues& values, std::string* error);
// Tops up a stored record from the file: a valid album of the file replaces a different or
// folder-named stored one; empty title, artist, album artist, genre and year are filled.
void MergeFileTags(std::u16string_view path, TrackTags& stored);
// kTagsNone, kTagsReadWrite or kTagsReadOnly. A local file's content decides (TagFormatOf): MP3
// and FLAC content is read and written by our own code whatever the name.
int TagSupportLevel(const MediaSource::Location& path);
int TagSupportLevel(std::u16string_view path);
// The same for a location whose format (TagFormatOf) is known; touches no file.
int TagSupportLevelOf(const MediaSource::Location& path, std::u16string_view format);
bool IsTagWritableFormat(const MediaSource::Location& path);
bool IsTagWritableFormat(std::u16string_view path);
// The lower-case extension with its dot (a ZIP member's entry extension), "" for none.
std::u16string LowerCaseExtension(const MediaSource::Location& path);
std::u16string LowerCaseExtension(std::u16string_view path);
// The format whose tag code reads and writes the location, as a lower-case extension with its
// dot: LowerCaseExtension, except for a local file with an audio name (IsAudioExtension) whose
// content is of another kind (MPEG audio named .flac or .m4a, a FLAC stream named .mp3 or .ogg, an
// Ogg stream named .flac): the content decides, as MediaSource::JudgeAudio finds it for playback
// and the scan. Other names are never judged. The file's first bytes come from head when it is
// open on the location.
std::u16string TagFormatOf(const MediaSource::Location& path,
                           MediaSource::FileHead* head = nullptr);
std::u16string TagFormatOf(std::u16string_view path);
// The tag list a track shows in the console's tag block, made from the decoder's (FFmpeg's, which
// keeps a text only up to its first zero byte): for a local file that our own readers read (MP3,
// FLAC, Ogg Vorbis and Opus by content) the texts they read take the place of FFmpeg's, every
// value of a field as the library shows it (several joined by JoinArtists): an MP3's titles,
// artists, albums and genres, the artists of Vorbis comments (whose other keys FFmpeg keeps
// whole); FFmpeg's other entries stay. Streams, ZIP tracks and formats we have no reader for keep
// FFmpeg's list.
void UseOwnTagTexts(const MediaSource::Location& location, std::vector<TrackInfoTag>& tags);
// kbit/s of a local MP3 file's first frame, 0 for anything else.
int Mp3BitrateOf(std::u16string_view path);
