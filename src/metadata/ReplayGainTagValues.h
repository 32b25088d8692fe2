#pragma once
// ReplayGain values to write into a file's tags, and the outcome of that write.

// Only the values whose flag is set are written.
struct ReplayGainTagValues {
  bool hasTrackGain = false;
  float trackGainDb = 0.0f;
  bool hasTrackPeak = false;
  float trackPeak = 0.0f;  // linear sample peak
  bool hasAlbumGain = false;
  float albumGainDb = 0.0f;
  bool hasAlbumPeak = false;
  float albumPeak = 0.0f;
};

// Result of WriteFileReplayGain: written, skipped (the location carries no ReplayGain tags here;
// no error text) or failed (error text set).
enum ReplayGainWriteStatus : int {
  kReplayGainWritten = 0,
  kReplayGainSkipped = 1,
  kReplayGainFailed = 2,
};

// The four tag keys and their value formats.
inline constexpr char kRgTrackGainKey[] = "REPLAYGAIN_TRACK_GAIN";
inline constexpr char kRgTrackPeakKey[] = "REPLAYGAIN_TRACK_PEAK";
inline constexpr char kRgAlbumGainKey[] = "REPLAYGAIN_ALBUM_GAIN";
inline constexpr char kRgAlbumPeakKey[] = "REPLAYGAIN_ALBUM_PEAK";

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The entries to write for the values present, in the order track gain, track peak, album gain,
// album peak: the key and the value text ("%.2f dB" for gains, "%.8f" for peaks).
std::vector<std::pair<const char*, std::string>> ReplayGainTagEntries(
    const ReplayGainTagValues& values);

// True for one of the four keys, compared without case.
bool IsReplayGainTagKey(std::string_view key);
