#pragma once
// The bit rate of an MP3 file from the first MPEG Layer III frame header after its ID3v2 tag.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/fs/File.h"

// kbit/s of the first Layer III frame header in the bytes (MPEG-1 or MPEG-2/2.5 table), 0 when
// none.
int Mp3BitrateInBytes(const uint8_t* bytes, size_t count);
// Reads up to 8192 bytes at the audio start (after the ID3v2 tag whose size the first 10 bytes
// give) and scans them; 0 when no header is found.
int Mp3FrameBitrateOf(zfs::File& file);
// The same when the first 10 bytes are at hand.
int Mp3FrameBitrateAfter(zfs::File& file, const char* firstTenBytes);
// The same for a path (0 when it cannot be opened).
int ReadMp3FrameBitrate(std::u16string_view path);
