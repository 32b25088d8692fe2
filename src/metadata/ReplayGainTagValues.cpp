/*
 * Formats the ReplayGain values that are present as key and text pairs, and tests whether a key
 * belongs to that set.
 */
#include "metadata/ReplayGainTagValues.h"

#include <fmt/format.h>

#include "media/LocationText.h"

std::vector<std::pair<const char*, std::string>> ReplayGainTagEntries(
    const ReplayGainTagValues& v) {
  std::vector<std::pair<const char*, std::string>> out;
  // The flag decides, not the value: a present gain of 0 still gives "0.00 dB".
  if (v.hasTrackGain)
    out.emplace_back(kRgTrackGainKey, fmt::format("{:.2f} dB", static_cast<double>(v.trackGainDb)));
  if (v.hasTrackPeak)
    out.emplace_back(kRgTrackPeakKey, fmt::format("{:.8f}", static_cast<double>(v.trackPeak)));
  if (v.hasAlbumGain)
    out.emplace_back(kRgAlbumGainKey, fmt::format("{:.2f} dB", static_cast<double>(v.albumGainDb)));
  if (v.hasAlbumPeak)
    out.emplace_back(kRgAlbumPeakKey, fmt::format("{:.8f}", static_cast<double>(v.albumPeak)));
  return out;
}

bool IsReplayGainTagKey(std::string_view key) {
  // A prefix match of equal length is a match of the whole key.
  for (std::string_view k : {kRgTrackGainKey, kRgTrackPeakKey, kRgAlbumGainKey, kRgAlbumPeakKey})
    if (MediaSource::StartsWithNoCaseAscii(key, k) && key.size() == k.size()) return true;
  return false;
}
