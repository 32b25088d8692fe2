#pragma once
// The lyrics disk cache: lyrics texts as received from an online service ("<KEY>.lrc") and the
// user's timing offsets ("<KEY>.offset") in the "lyrics_cache" folder of the data directory, named
// by 16 hexadecimal digits of a 64-bit FNV-1a key. Without a data directory the cache is off: every
// operation fails and nothing is written into the working directory. Files are replaced atomically.

#include <string>
#include <string_view>

// Offsets are kept within this many seconds either way.
inline constexpr double kMaxLyricsOffsetSeconds = 30.0;
// Offsets below this magnitude count as none.
inline constexpr double kMinLyricsOffsetSeconds = 0.0005;

// "lyrics_cache" in the data directory (not created); empty when there is no data directory.
std::u16string LyricsCacheDirectory();

// FNV-1a of "a|b|<seconds rounded>|<variant or default>" as 16 upper-case hexadecimal digits.
std::string LyricsCacheKey(std::string_view a, std::string_view b, double durationSeconds,
                           std::string_view variant);

bool LoadCachedLyrics(std::string_view key, std::string& text);
bool SaveCachedLyrics(std::string_view key, std::string_view text);
// True when the file is gone afterwards (a missing file counts as success).
bool DeleteCachedLyrics(std::string_view key);

// The key's ".offset" file in the cache folder; empty when the cache is off or the key empty.
std::u16string LyricsOffsetPath(std::string_view key);
bool LoadLyricsOffset(std::string_view key, double& seconds);
// Stores seconds (kept within 30 s either way); an offset of (almost) 0 deletes the file.
bool SaveLyricsOffset(std::string_view key, double seconds);

// An offset kept within +-30 s, 0 when its magnitude is below 0.0005 or it is not a number.
double ClampLyricsOffset(double seconds);
