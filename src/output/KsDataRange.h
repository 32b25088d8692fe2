#pragma once
// Data ranges of a kernel-streaming pin: the walker over the binary PIN_DATARANGES reply, the test
// for a range that carries DSD, and the short GUID names of the logs.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio/NativeDsdDevice.h"

// One range of a reply; the audio fields are read only when formatSize is at least 88.
struct KsDataRange {
  uint32_t formatSize = 0;
  uint32_t flags = 0;
  uint32_t sampleSize = 0;
  zaudio::KsGuid majorFormat;
  zaudio::KsGuid subFormat;
  zaudio::KsGuid specifier;
  bool hasAudio = false;
  uint32_t maxChannels = 0;
  uint32_t minBits = 0;
  uint32_t maxBits = 0;
  uint32_t minFrequency = 0;
  uint32_t maxFrequency = 0;
};

struct KsDataRangeWalk {
  uint32_t count = 0;  // Count of the KSMULTIPLE_ITEM header
  std::vector<KsDataRange> ranges;
  bool truncated = false;  // the walk stopped at a range whose FormatSize did not fit
  uint32_t truncatedIndex = 0;
  uint32_t truncatedSize = 0;
};

inline constexpr uint32_t kKsDataRangeHeaderBytes = 64;
inline constexpr uint32_t kKsDataRangeAudioBytes = 88;

// Walks a reply: starts after the 8-byte header, ends at the smaller of the buffer size and the
// returned byte count, visits at most Count ranges, and stops when fewer than 64 bytes remain or
// a FormatSize is below 64 or reaches past the end. Ranges follow each other without alignment.
KsDataRangeWalk WalkKsDataRanges(const uint8_t* buffer, size_t bufferBytes, size_t returnedBytes);

// The buffer a reply is read into: the reply, at least 72 bytes, plus 16, zero-filled.
std::vector<uint8_t> KsDataRangeBuffer(const std::vector<uint8_t>& reply);

bool IsDsdCapableRange(const KsDataRange& range);

// "AUDIO", "TYPE*" (null GUID), "PCM", "FLOAT", "WAVEFORMATEX", else "%08X-%04X-%04X".
std::string KsGuidName(const zaudio::KsGuid& guid);
