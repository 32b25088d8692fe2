#pragma once
// CD track locations and disc identifiers. "cd-audio://E/Track 07" names a track of the disc in a
// drive; "cd-disc://<key>/Track 07" names a track of one particular disc wherever it is inserted.
// Pure functions: no drive is touched, no state kept.

#include <cstdint>
#include <string>
#include <string_view>

#include "media/CdDiscInfo.h"

namespace CdRom {

// Exact, case-sensitive prefix tests (called at many places to route a location; keep them cheap).
bool IsCdAudioUrl(std::u16string_view location);
bool IsCdDiscUrl(std::u16string_view location);

// On success the upper-case letter and the track (1 to 99) are written; on failure neither.
bool ParseCdAudioUrl(std::u16string_view location, char16_t& drive, uint32_t& track);
// Both outputs are cleared first; use them only after a true result.
bool ParseCdDiscUrl(std::u16string_view location, std::string& discKey, uint32_t& track);

// "cd-audio://" + upper-case letter + "/Track %02d" (neither argument is checked).
std::u16string MakeCdAudioUrl(char16_t drive, int32_t track);
// "cd-disc://" + key + "/Track %02d", or "" when the key is empty or the track is not 1 to 99.
std::u16string MakeCdDiscUrl(std::string_view discKey, uint32_t track);
// The same track (from a cd-audio or cd-disc location) as a cd-disc location with this key.
std::u16string ToCdDiscUrl(std::u16string_view location, std::string_view discKey);

// 16 lower-case hexadecimal digits hashing the audio-track layout.
std::string DiscKey(const DiscInfo& disc);
// The MusicBrainz disc ID (28 characters), or "" when the TOC is unusable or hashing fails.
std::string MusicBrainzDiscId(const DiscInfo& disc);

}  // namespace CdRom
