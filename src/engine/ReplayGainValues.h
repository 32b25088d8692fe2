#pragma once
// Track and album gain with peaks, each with a presence flag, and the album grouping key.

#include <string>

#include "metadata/ReplayGainTagValues.h"

struct ReplayGainValues {
  bool hasTrackGain = false;
  float trackGain = 0.0f;  // dB
  bool hasTrackPeak = false;
  float trackPeak = 1.0f;  // linear full scale
  bool hasAlbumGain = false;
  float albumGain = 0.0f;  // dB
  bool hasAlbumPeak = false;
  float albumPeak = 1.0f;  // linear full scale
  std::string albumKey;
};

// The values as the tag writer takes them.
inline ReplayGainTagValues TagValuesOf(const ReplayGainValues& v) {
  ReplayGainTagValues t;
  t.hasTrackGain = v.hasTrackGain;
  t.trackGainDb = v.trackGain;
  t.hasTrackPeak = v.hasTrackPeak;
  t.trackPeak = v.trackPeak;
  t.hasAlbumGain = v.hasAlbumGain;
  t.albumGainDb = v.albumGain;
  t.hasAlbumPeak = v.hasAlbumPeak;
  t.albumPeak = v.albumPeak;
  return t;
}
