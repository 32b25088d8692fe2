#pragma once
// Lyrics as text: the LRC grammar (time tags, several time tags on one line, the offset tag, word
// timings), untimed lyrics, and LRC time tags written back. Text arrives as UTF-8; line and word
// texts are stored as wide text.
//
// Outside text never yields a time that is not finite: an offset or a time tag that is not finite
// or lies beyond 100,000 minutes is ignored, so every time sorts and prints.

#include <string>
#include <string_view>
#include <vector>

#include "render/LyricsSnapshot.h"

// Largest time or offset magnitude taken from a lyrics text, in seconds (100,000 minutes).
inline constexpr double kMaxLrcSeconds = 100000.0 * 60.0;

// Reads the LRC lines of text (cleared first); true when at least one timed line was read, and then
// synced is true. The lines are in ascending time order; equal times keep their text order.
bool ParseLrcText(std::string_view text, std::vector<LyricsLine>& lines, bool& synced);

// "mm:ss" with an optional ".fraction"; false when tag is no timestamp.
bool ParseLrcTimestamp(std::string_view tag, double& seconds);

// Splits a line's text at its word-timing tags ("<mm:ss.xx>"). plain receives the text without the
// tags; words is empty when the text has none.
void ParseWordTimings(std::string_view text, double lineTime, std::u16string& plain,
                      std::vector<TimedWord>& words);

// Untimed lyrics: one line (time 0) per non-blank text line, trimmed. True when any line was read.
bool ParsePlainLyrics(std::string_view text, std::vector<LyricsLine>& lines);

// Appends "<open>mm:ss.cc<close>"; negative times print as 0, minutes from 100 on with three
// digits.
void FormatLrcTime(std::u16string& out, double seconds, char16_t open, char16_t close);

// The text without spaces, tabs, CR and LF at both ends.
std::u16string_view TrimLyricsText(std::u16string_view text);

// Whether lines are real timed lyrics: at least 3 non-blank lines, 20 UTF-16 units of text and
// 2 s between the earliest and the latest of them.
bool LooksLikeSyncedLyrics(const std::vector<LyricsLine>& lines);
