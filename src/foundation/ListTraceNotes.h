#pragma once
// The list trace notes: short runtime-log lines, all under the tag "ListArtistFlash", left by the
// code that refreshes list rows, track texts and the now-playing display, so a stale or flickering
// artist text can be followed through the log. A line longer than the 768-byte note buffer is cut
// at a character boundary. Each event writes at most kListTraceNotesPerSecond lines per second;
// the next line written for it says how many were left out. Any thread.

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr size_t kListTraceLineBytes = 768;  // with the terminating NUL
inline constexpr int32_t kListTraceNotesPerSecond = 20;

// The note line, at most kListTraceLineBytes - 1 bytes, cut at a UTF-8 character boundary;
// empty for a null or empty event.
std::string FormatListArtistFlashNote(const char* event, const char* detail);

// Writes the note to the UI stall log (which keeps no NOTE line) and the runtime log. Reads the
// process clock (zsys::Clock::Instance) for the rate limit.
void LogListArtistFlashNote(const char* event, const char* detail = nullptr);

// Tests: forgets the rate-limit windows.
void ResetListTraceNotesForTesting();
