#pragma once
// Playable-file classification: whether a location really holds audio (by its kind, its first
// bytes and a scan for MPEG audio frames), and whether it names a container that usually carries
// video. Stateless; any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace MediaSource {

class Location;

bool IsPlayableAudio(const Location& location);
bool HasVideoExtension(const Location& location);
// The same for a location text (parsed here).
bool IsPlayableAudio(std::u16string_view location);
bool HasVideoExtension(std::u16string_view location);

// Steps of the two functions above.
// A web page or XML document saved under another name (never reads remote files).
bool LooksLikeMarkupFile(std::u16string_view location);
// The first bytes carry a container signature that the extension (lower case, with its dot) may
// have; with an empty extension, any known signature.
bool HeadMatchesExtension(const uint8_t* head, size_t count, std::u16string_view extension);
bool ExtensionNeedsSignature(std::u16string_view extension);
// Length of the MPEG audio frame whose header starts at header (3 bytes read), 0 when invalid.
uint32_t MpegFrameLength(const uint8_t* header);
// Three chained MPEG audio frames of at least 24 bytes each.
bool HasMpegFrameRun(const uint8_t* bytes, size_t count);
// Two chained ADTS frames.
bool HasAdtsFramePair(const uint8_t* bytes, size_t count);
// True when the bytes, ASCII-lower-cased and after an optional UTF-8 byte-order mark, begin with a
// markup head.
bool HeadLooksLikeMarkup(const uint8_t* bytes, size_t count);

}  // namespace MediaSource
