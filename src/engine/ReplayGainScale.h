#pragma once
// Turns ReplayGain values into the linear playback scale.

#include <cstdint>

#include "engine/ReplayGainValues.h"

// Values of the engine's ReplayGain mode.
enum ReplayGainMode : int32_t {
  kReplayGainOff = 0,
  kReplayGainTrack = 1,
  kReplayGainAlbum = 2,
};

// The linear scale for mode: album gain first in album mode, else the track gain, else the album
// gain; 1.0 without a usable gain. Gains are clamped to -60..60 dB; with clipGuard the scale never
// lifts the chosen peak above full scale.
float ReplayGainScaleFor(int32_t mode, const ReplayGainValues& values, bool clipGuard);
