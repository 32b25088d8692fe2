#pragma once
// The console front end's DSP options: --eq PRESET, --crossfeed 0|1|2, --lua FILE,
// --replaygain off|track|album, and the ReplayGain scan --rg-scan [--write-tags].

#include <string>
#include <vector>

#include "engine/Player.h"

struct ConsoleDspOptions {
  std::string eqPreset;     // index, preset key ("rock") or name; empty: equalizer off
  int crossfeedLevel = -1;  // -1: crossfeed off
  std::string luaScript;
  std::string replayGain;  // "off", "track", "album"; empty: off
  bool replayGainScan = false;
  bool writeTags = false;  // the scan writes the measured values into the files' tags
};

// Takes the option at argv[i] (and its value) when it is one of the above; false when it is not.
// ok becomes false with a message on stderr for a bad value.
bool ParseConsoleDspOption(int argc, char** argv, int& i, ConsoleDspOptions& o, bool& ok);
// Sets the engine's DSP chain up. False (with a message on stderr) when a setting cannot be
// applied.
bool ApplyConsoleDsp(Player::Impl& engine, const ConsoleDspOptions& o);
// Measures the files, prints their track and album gains, and stores the values of files whose
// tags carry none in the ReplayGain cache; with writeTags also writes them into each file's tags.
// 0 when every file was measured (and written).
int RunReplayGainScan(const std::vector<std::string>& files, bool writeTags);
