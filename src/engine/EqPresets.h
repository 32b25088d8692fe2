#pragma once
// The equalizer's built-in presets. A preset's index is its identity everywhere (the equalizer's
// preset index, menu commands, localisation keys).

#include <string>
#include <vector>

inline constexpr int kEqBandCount = 10;

struct EqPreset {
  std::u16string name;
  const char* menuKey;
  float preamp;               // dB
  float bands[kEqBandCount];  // dB, 31 Hz .. 16 kHz
};

// The 21 presets, built on first use.
const std::vector<EqPreset>& EqPresetTable();
