#pragma once
// Loudness measurement of audio files into ReplayGain track and album gains with peaks: gated
// loudness after ITU-R BS.1770 (K-weighting, 400 ms blocks every 100 ms, absolute gate at -70 LUFS,
// relative gate 10 LU below) against the reference of -18 LUFS, with the sample peak.
//
// The block power is the mean of the two channels' mean squares, not their sum: a stereo signal
// measures 3.01 dB lower than the standard would give (and gets a 3.01 dB higher gain), a mono one
// the same as the standard's single channel.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ReplayGainValues.h"
#include "media/TrackInfo.h"

// The track's ReplayGain fields and its album key.
ReplayGainValues ReplayGainFromTrackInfo(const TrackInfo& info);

// Running loudness measurement of 48 kHz stereo float frames.
class LoudnessMeter {
 public:
  // Adds frames interleaved left, right.
  void Add(const float* frames, int64_t count);
  // The gated loudness in LUFS after this method; -18 when no block passed the absolute gate.
  double Loudness() const;
  float Peak() const { return peak_; }

 private:
  struct Biquad {
    double b0, b1, b2, a1, a2;
    double s1 = 0.0, s2 = 0.0;
    double Run(double x) {
      const double y = b0 * x + s1;
      s1 = b1 * x - a1 * y + s2;
      s2 = b2 * x - a2 * y;
      return y;
    }
  };
  struct KWeighting {
    Biquad shelf{1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241,
                 0.73248077421585};
    Biquad highPass{1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};
    float Run(float x) {
      const float shelved = static_cast<float>(shelf.Run(x));
      return static_cast<float>(highPass.Run(shelved));
    }
  };

  KWeighting left_, right_;
  float peak_ = 0.0f;
  // Sums of squares of the 100 ms quarters; a block is four quarters in a row.
  double quarterSum_ = 0.0;
  int32_t quarterFill_ = 0;
  double quarters_[4] = {};
  int64_t quarterCount_ = 0;
  std::vector<double> blocks_;  // mean-square power of every 400 ms block
};

namespace ReplayGain {

// Measures one local file. False with errorKind "skip" (CD track, network stream, empty path),
// "open", "format", "read" or the decoder's own text. tagged, when given, receives the values the
// file's tags carried. Keeps no state: files may be measured on several threads at once.
bool AnalyzeFile(const std::u16string& path, ReplayGainValues& out, std::string* errorKind,
                 ReplayGainValues* tagged = nullptr);
// Gives every result of an album (equal non-empty album keys) the album gain, the mean of the
// members' linear track gains in dB, and the largest of their track peaks.
void ComputeAlbumGains(std::vector<ReplayGainValues>& results);
// "artist|album" (album artist first, else artist; the artist part may be empty), or "" without
// an album tag.
std::string AlbumKey(const TrackInfo& info);

}  // namespace ReplayGain
