/*
 * Splits a kernel streaming data-range reply into records and decides which of them can carry raw
 * DSD. The walk reads an 8-byte header with the item count, then steps from range to range by each
 * one's own size, and stops at the first size that does not fit.
 */
#include "output/KsDataRange.h"

#include <algorithm>

#include <fmt/format.h>

namespace {

constexpr size_t kMultipleItemHeader = 8;
constexpr size_t kMinReadBuffer = 72;
constexpr size_t kReadBufferSlack = 16;

uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

KsDataRangeWalk WalkKsDataRanges(const uint8_t* buffer, size_t bufferBytes, size_t returnedBytes) {
  KsDataRangeWalk walk;
  const size_t end = std::min(bufferBytes, returnedBytes);
  if (!buffer || end < kMultipleItemHeader) return walk;
  // The count is the device's claim; the loop also stops when the bytes run out, so ranges can
  // hold fewer.
  walk.count = Get32(buffer + 4);
  size_t at = kMultipleItemHeader;
  for (uint32_t i = 0; i < walk.count; ++i) {
    if (end - at < kKsDataRangeHeaderBytes) break;
    const uint8_t* p = buffer + at;
    const uint32_t size = Get32(p);
    // A size of 0 would never advance, and one past the end would overrun the buffer. Since at
    // never exceeds end, end - at cannot wrap.
    if (size < kKsDataRangeHeaderBytes || size > end - at) {
      walk.truncated = true;
      walk.truncatedIndex = i;
      walk.truncatedSize = size;
      break;
    }
    KsDataRange r;
    r.formatSize = size;
    r.flags = Get32(p + 4);
    r.sampleSize = Get32(p + 8);
    r.majorFormat = zaudio::ReadKsGuid(p + 16);
    r.subFormat = zaudio::ReadKsGuid(p + 32);
    r.specifier = zaudio::ReadKsGuid(p + 48);
    if (size >= kKsDataRangeAudioBytes) {
      r.hasAudio = true;
      r.maxChannels = Get32(p + 64);
      r.minBits = Get32(p + 68);
      r.maxBits = Get32(p + 72);
      r.minFrequency = Get32(p + 76);
      r.maxFrequency = Get32(p + 80);
    }
    walk.ranges.push_back(r);
    at += size;
  }
  return walk;
}

std::vector<uint8_t> KsDataRangeBuffer(const std::vector<uint8_t>& reply) {
  // An empty reply becomes 72 + 16 = 88 zero bytes, so the walk needs the reply's own length as
  // returnedBytes, not the buffer's.
  std::vector<uint8_t> buffer(std::max(reply.size(), kMinReadBuffer) + kReadBufferSlack, 0);
  std::copy(reply.begin(), reply.end(), buffer.begin());
  return buffer;
}

bool IsDsdCapableRange(const KsDataRange& r) {
  if (r.formatSize < kKsDataRangeHeaderBytes) return false;
  if (!(r.majorFormat == zaudio::kKsTypeAudio) && !r.majorFormat.IsNull()) return false;
  if (r.subFormat == zaudio::kKsSubtypeAnalog) return false;
  if (r.subFormat == zaudio::kKsSubtypePcm || r.subFormat == zaudio::kKsSubtypeIeeeFloat ||
      r.subFormat.IsNull()) {
    // For these general subtypes only a 1-bit maximum marks DSD: a PCM range with maxBits 32 is
    // refused even if its minBits is 1.
    return r.formatSize >= kKsDataRangeAudioBytes && r.hasAudio && r.maxBits == 1;
  }
  return true;  // a driver's own DSD subtype
}

std::string KsGuidName(const zaudio::KsGuid& g) {
  if (g == zaudio::kKsTypeAudio) return "AUDIO";
  if (g.IsNull()) return "TYPE*";
  if (g == zaudio::kKsSubtypePcm) return "PCM";
  if (g == zaudio::kKsSubtypeIeeeFloat) return "FLOAT";
  if (g == zaudio::kKsSpecifierWaveFormatEx) return "WAVEFORMATEX";
  return fmt::format("{:08X}-{:04X}-{:04X}", g.data1, g.data2, g.data3);
}
