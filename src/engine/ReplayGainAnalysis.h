#pragma once
// Loudness measurement of audio files into ReplayGain track and album gains with peaks: gated
// loudness after ITU-R BS.1770-4 (K-weighting, 400 ms blocks every 100 ms, absolute gate at
// -70 LUFS, relative gate 10 LU below) against the reference of -18 LUFS, with the sample peak.
// A block's power is the weighted sum of its channels' mean squares (surround channels weigh
// 1.41, the LFE nothing); an album's loudness gates all blocks of all its tracks together.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ReplayGainValues.h"
#include "media/TrackInfo.h"

// The track's ReplayGain fields and its album key.
ReplayGainValues ReplayGainFromTrackInfo(const TrackInfo& info);

// Running loudness measurement of 48 kHz float frames.
class LoudnessMeter {
 public:
  // Interleaved frames of weights.size() channels, each channel's power scaled by its weight.
  explicit LoudnessMeter(std::vector<double> weights = {1.0, 1.0});
  // Adds count frames.
  void Add(const float* frames, int64_t count);
  // The gated loudness in LUFS of what was added; -18 when no block passed the absolute gate.
  double Loudness() const { return GatedLoudness({&blocks_}); }
  float Peak() const { return peak_; }
  // The power of every whole 400 ms block so far.
  const std::vector<double>& Blocks() const { return blocks_; }

  // The gated loudness of the blocks of all sets together (an album); -18 when no block passed
  // the absolute gate.
  static double GatedLoudness(const std::vector<const std::vector<double>*>& sets);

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
  // The two K-weighting stages at 48 kHz: the head's high shelf, then the high-pass.
  struct KWeighting {
    Biquad shelf{1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241,
                 0.73248077421585};
    Biquad highPass{1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};
    double Run(double x) { return highPass.Run(shelf.Run(x)); }
  };

  std::vector<double> weights_;
  std::vector<KWeighting> filters_;  // one per channel
  float peak_ = 0.0f;
  // Weighted sums of squares of the 100 ms quarters; a block is four quarters in a row.
  double quarterSum_ = 0.0;
  int32_t quarterFill_ = 0;
  double quarters_[4] = {};
  int64_t quarterCount_ = 0;
  std::vector<double> blocks_;  // power of every 400 ms block
};

namespace ReplayGain {

// Measures one local file. False with errorKind "skip" (CD track, network stream, empty path),
// "open", "format", "read" or the decoder's own text. tagged, when given, receives the values the
// file's tags carried; blocks, when given, the power of every 400 ms block (for the album).
// Keeps no state: files may be measured on several threads at once.
bool AnalyzeFile(const std::u16string& path, ReplayGainValues& out, std::string* errorKind,
                 ReplayGainValues* tagged = nullptr, std::vector<double>* blocks = nullptr);
// Gives every result of an album (equal non-empty album keys) the album gain, -18 LUFS less the
// gated loudness of all the members' blocks together (blocks[i] belongs to results[i]), and the
// largest of their track peaks. An album without a block that passes the gate gets 0 dB.
void ComputeAlbumGains(std::vector<ReplayGainValues>& results,
                       const std::vector<std::vector<double>>& blocks);
// "artist|album" (album artist first, else artist; the artist part may be empty), or "" without
// an album tag.
std::string AlbumKey(const TrackInfo& info);

}  // namespace ReplayGain
