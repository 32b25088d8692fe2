#pragma once
// Reading ReplayGain values from the tag list of a track.

#include <string_view>
#include <vector>

#include "media/TrackInfo.h"

namespace ReplayGain {

// The first tag whose key equals key without regard to ASCII case, or null.
const TrackInfoTag* FindTag(const std::vector<TrackInfoTag>& tags, std::string_view key);
// Its value, or null.
const char* FindTag(const TrackInfo& info, const char* name);

// Fills gain (dB) from the first tag whose key equals key (case-insensitive) unless present is
// already set. The value's leading number must be finite and within -60..60; r128 adds 5 dB.
void ParseGainTag(const std::vector<TrackInfoTag>& tags, std::string_view key, bool r128,
                  bool& present, float& gain);
// Same lookup for a linear peak; accepts a finite number above 0.
void ParsePeakTag(const std::vector<TrackInfoTag>& tags, std::string_view key, bool& present,
                  float& peak);

}  // namespace ReplayGain
