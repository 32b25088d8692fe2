#pragma once
// Track and album gain with peaks, each with a presence flag, and the album grouping key.

#include <string>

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
