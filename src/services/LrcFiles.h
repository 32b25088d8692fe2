#pragma once
// Lyrics that live in files: text files in their various encodings, the ".lrc" beside a track and
// the lyrics embedded in a track's tags or container. Every failure is a false result.

#include <string>
#include <string_view>

// Largest lyrics text file read, in bytes (2 MiB).
inline constexpr uint64_t kMaxLyricsFileBytes = 2097152;

// Reads a lyrics text file of 1 byte to 2 MiB as UTF-8: with a UTF-8 byte-order mark, as strict
// UTF-8, else through GB18030, GBK and the ANSI code page (each strict).
bool ReadLyricsTextFile(std::u16string_view path, std::string& text);

// The bytes as UTF-8 text: strict UTF-8 first, then the code pages above. False when none fits.
bool DecodeLyricsBytes(std::string_view bytes, std::string& text);

// The audio file's stem + ".lrc", else + ".LRC", whichever is a regular file first.
bool FindLocalLrc(std::u16string_view audioPath, std::u16string& lrcPath);

// The lyrics tag of the track (up to its first NUL), else the container's lyrics. True when
// non-empty text was found.
bool ReadEmbeddedLyrics(std::u16string_view audioPath, std::string& text);

// The first non-empty "lyrics" or "unsynced lyrics" value in the container's metadata, then in each
// stream's, through FFmpeg.
bool ReadContainerLyrics(std::u16string_view audioPath, std::string& text);

// The file name of path without its folder and extension.
std::u16string PathStem(std::u16string_view path);
