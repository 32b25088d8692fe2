#pragma once
// A ReplayGain scan of many files: each is measured on the thread pool (the analysis shares no
// state), then the album gains are computed over the whole set.

#include <string>
#include <vector>

#include "engine/ReplayGainValues.h"

class ReplayGainCache;

struct ReplayGainScanResult {
  std::u16string path;
  bool ok = false;
  std::string error;  // the analysis' error kind when not ok
  ReplayGainValues values;
  bool tagged = false;         // the file's own tags carry a track or album gain
  std::vector<double> blocks;  // power of every 400 ms block, for the album's loudness
};

// Results in the order of paths.
std::vector<ReplayGainScanResult> ScanReplayGain(const std::vector<std::u16string>& paths);
// Stores the measured values of the files whose tags carry no gain and writes the cache file.
// stored receives their count; false when the file could not be written.
bool CacheUntaggedResults(const std::vector<ReplayGainScanResult>& results, ReplayGainCache& cache,
                          int* stored);
