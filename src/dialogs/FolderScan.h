#pragma once
// The deep folder scan behind "open folder": every audio file below the roots (symbolic links to
// folders are not followed, so a loop cannot trap it), sorted by path. It runs as a background
// job: the cancel flag is read every 32 files and every folder, and the count is reported every
// 32 files and once at the end.

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

inline constexpr size_t kScanReportEvery = 32;

// False when cancelled (results then hold what was found so far).
bool CollectAudioFilesUnder(const std::vector<std::u16string>& roots,
                            std::vector<std::u16string>* results, const std::atomic<bool>& cancel,
                            const std::function<void(size_t found)>& count);
