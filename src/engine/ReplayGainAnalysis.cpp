/*
 * Measures a file's loudness and sample peak and turns them into gain values relative to -18 LUFS.
 * AnalyzeFile decodes to 48 kHz float, feeds each decoded buffer to a LoudnessMeter and can hand
 * back the meter's 400 ms block powers. ComputeAlbumGains runs afterwards over a batch of results
 * and pools those powers by album key, so an album is gated as a whole rather than averaged from
 * its track gains. Tags supply the starting values and the album key.
 */
#include "engine/ReplayGainAnalysis.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/TrackSource.h"
#include "foundation/PoolBuf.h"
#include "media/FFmpegAudioDecoder.h"
#include "media/ReplayGainTags.h"

namespace {

constexpr int32_t kAnalysisRate = 48000;
// Tied to kAnalysisRate: another rate needs another count here, or the quarters would no longer
// last 100 ms.
constexpr int32_t kQuarterSamples = 4800;  // 100 ms at 48 kHz
constexpr int32_t kQuartersPerBlock = 4;   // 400 ms blocks
constexpr double kBlockSamples = static_cast<double>(kQuarterSamples) * kQuartersPerBlock;
// Loudness is 10 * log10(power) - 0.691, so -70 LUFS is a power of 10^((-70 + 0.691) / 10); a
// change to kLoudnessOffset has to be made here too.
constexpr double kAbsoluteGateExponent = -6.9309;  // 10^-6.9309: -70 LUFS
constexpr double kLoudnessOffset = 0.691;
constexpr double kRelativeGateLu = 10.0;
constexpr double kReferenceLufs = -18.0;
constexpr double kSurround = 1.41;  // weight of the surround channels
constexpr double kLfe = 0.0;        // the LFE channel is not measured

// The layout a file of a channel count is measured in (its channels in that order) with the
// weight of each channel; other counts are measured as their stereo downmix.
struct AnalysisLayout {
  int32_t channels;
  uint64_t mask;
  std::vector<double> weights;
};
const AnalysisLayout kLayouts[] = {
    {1, 0x4, {1.0}},                                                                // mono (centre)
    {2, 0x3, {1.0, 1.0}},                                                           // stereo
    {3, 0x7, {1.0, 1.0, 1.0}},                                                      // L R C
    {4, 0x33, {1.0, 1.0, kSurround, kSurround}},                                    // quad
    {5, 0x37, {1.0, 1.0, 1.0, kSurround, kSurround}},                               // 5.0
    {6, 0x3F, {1.0, 1.0, 1.0, kLfe, kSurround, kSurround}},                         // 5.1
    {7, 0x70F, {1.0, 1.0, 1.0, kLfe, kSurround, kSurround, kSurround}},             // 6.1
    {8, 0x63F, {1.0, 1.0, 1.0, kLfe, kSurround, kSurround, kSurround, kSurround}},  // 7.1
};

const AnalysisLayout& LayoutFor(int32_t channels) {
  for (const AnalysisLayout& l : kLayouts)
    if (l.channels == channels) return l;
  return kLayouts[1];
}

}  // namespace

ReplayGainValues ReplayGainFromTrackInfo(const TrackInfo& info) {
  ReplayGainValues v;
  v.hasTrackGain = info.hasTrackGain;
  v.trackGain = info.trackGain;
  v.hasTrackPeak = info.hasTrackPeak;
  v.trackPeak = info.hasTrackPeak ? info.trackPeak : 1.0f;
  v.hasAlbumGain = info.hasAlbumGain;
  v.albumGain = info.albumGain;
  v.hasAlbumPeak = info.hasAlbumPeak;
  v.albumPeak = info.hasAlbumPeak ? info.albumPeak : 1.0f;
  v.albumKey = ReplayGain::AlbumKey(info);
  return v;
}

// The filters are sized from weights_, not from the moved-from parameter, so weights_ must be
// declared before filters_ in the class.
LoudnessMeter::LoudnessMeter(std::vector<double> weights)
    : weights_(std::move(weights)), filters_(weights_.size()) {}

// Takes interleaved frames in calls of any size: filter states, the partial quarter and the peak
// carry over in members. A block is stored at each full quarter from the fourth on, so neighbours
// overlap by 300 ms and one second (10 quarters) gives 7. A last incomplete quarter counts towards
// the peak but enters no block.
void LoudnessMeter::Add(const float* frames, int64_t count) {
  const size_t channels = weights_.size();
  if (channels == 0) return;
  float peak = peak_;
  while (count > 0) {
    // The frames up to the end of the current quarter, without a per-frame test.
    const int64_t n = std::min<int64_t>(count, kQuarterSamples - quarterFill_);
    double sum = quarterSum_;
    if (channels == 2) {
      // The common case with the filters in registers.
      KWeighting l = filters_[0];
      KWeighting r = filters_[1];
      double sl = 0.0, sr = 0.0;
      for (int64_t i = 0; i < n; ++i) {
        const float a = frames[2 * i];
        const float b = frames[2 * i + 1];
        // The peak is taken from the raw samples, before the weighting filter; fmax also passes
        // over NaN samples.
        peak = std::fmax(peak, std::fmax(std::fabs(a), std::fabs(b)));
        const double wl = l.Run(a);
        const double wr = r.Run(b);
        sl += wl * wl;
        sr += wr * wr;
      }
      filters_[0] = l;
      filters_[1] = r;
      sum += weights_[0] * sl + weights_[1] * sr;
    } else {
      for (size_t c = 0; c < channels; ++c) {
        KWeighting f = filters_[c];
        double sc = 0.0;
        for (int64_t i = 0; i < n; ++i) {
          const float x = frames[static_cast<size_t>(i) * channels + c];
          peak = std::fmax(peak, std::fabs(x));
          const double w = f.Run(x);
          sc += w * w;
        }
        filters_[c] = f;
        sum += weights_[c] * sc;
      }
    }
    frames += static_cast<size_t>(n) * channels;
    count -= n;
    quarterSum_ = sum;
    quarterFill_ += static_cast<int32_t>(n);
    if (quarterFill_ < kQuarterSamples) break;
    quarters_[quarterCount_ % kQuartersPerBlock] = quarterSum_;
    ++quarterCount_;
    quarterSum_ = 0.0;
    quarterFill_ = 0;
    if (quarterCount_ >= kQuartersPerBlock) {
      double block = 0.0;
      for (double q : quarters_) block += q;
      blocks_.push_back(block / kBlockSamples);
    }
  }
  peak_ = peak;
}

double LoudnessMeter::GatedLoudness(const std::vector<const std::vector<double>*>& sets) {
  static const double kAbsoluteGate = std::pow(10.0, kAbsoluteGateExponent);
  double sum = 0.0;
  int64_t n = 0;
  for (const std::vector<double>* set : sets) {
    for (double p : *set) {
      if (p > kAbsoluteGate) {
        sum += p;
        ++n;
      }
    }
  }
  // Silence, or input too short for one block, reads as the reference, so a gain worked out from
  // it is 0 dB.
  if (n == 0) return kReferenceLufs;
  // The relative gate lies 10 LU below the loudness of the blocks above the absolute gate.
  const double relativeGate = sum / n * std::pow(10.0, -kRelativeGateLu / 10.0);
  double rsum = 0.0;
  int64_t rn = 0;
  for (const std::vector<double>* set : sets) {
    for (double p : *set) {
      if (p > kAbsoluteGate && p > relativeGate) {
        rsum += p;
        ++rn;
      }
    }
  }
  if (rn == 0) return 10.0 * std::log10(sum / n) - kLoudnessOffset;
  return 10.0 * std::log10(rsum / rn) - kLoudnessOffset;
}

namespace ReplayGain {

// An empty key means no album, and ComputeAlbumGains skips it. Without an album artist the track
// artist is used, so a compilation tagged that way splits into one key per artist.
std::string AlbumKey(const TrackInfo& info) {
  const char* album = FindTag(info, "album");
  if (!album || !*album) return {};
  const char* artist = FindTag(info, "album_artist");
  if (!artist || !*artist) artist = FindTag(info, "artist");
  std::string key = artist ? artist : "";
  key += '|';
  key += album;
  return key;
}

bool AnalyzeFile(const std::u16string& path, ReplayGainValues& out, std::string* errorKind,
                 ReplayGainValues* tagged, std::vector<double>* blocks) {
  out = ReplayGainValues{};
  auto fail = [&](const std::string& own, const char* word) {
    // The decoder's own error text wins; the fixed word names the failed stage when there is none.
    if (errorKind) *errorKind = own.empty() ? word : own;
    return false;
  };
  if (path.empty() || TrackSource::IsCdAudio(path) || TrackSource::IsNetworkStream(path))
    return fail({}, "skip");
  if (blocks) blocks->clear();
  FFmpegAudioDecoder decoder;
  if (!decoder.Open(path)) return fail(decoder.LastError(), "open");
  const AnalysisLayout& layout = LayoutFor(decoder.GetTrackInfo().channels);
  const AudioOutputFormat format{kAnalysisRate, layout.channels,
                                 layout.channels * static_cast<int32_t>(sizeof(float)), kPcmFloat,
                                 layout.mask};
  if (!decoder.SetOutputFormat(format)) return fail(decoder.LastError(), "format");
  const TrackInfo& info = decoder.GetTrackInfo();
  // Tag values fill out first, so it still holds them after a failed read; tagged keeps a copy
  // that the measurement below does not overwrite.
  out = ReplayGainFromTrackInfo(info);
  if (tagged) *tagged = out;

  PoolBuf pcm(MemCategory::AudioBuf, "ReplayGain.pcm");
  LoudnessMeter meter(layout.weights);
  for (;;) {
    int32_t frames = 0;
    if (!decoder.Read(pcm, frames)) return fail(decoder.LastError(), "read");
    if (frames <= 0) break;
    meter.Add(reinterpret_cast<const float*>(pcm.data), frames);
  }
  // A file measured at -10 LUFS gets -8 dB, one at -23 LUFS gets +5 dB.
  out.trackGain = static_cast<float>(kReferenceLufs - meter.Loudness());
  out.hasTrackGain = true;
  out.trackPeak = meter.Peak() > 0.0f ? meter.Peak() : 1.0f;
  out.hasTrackPeak = true;
  if (out.albumKey.empty()) out.albumKey = AlbumKey(info);
  // ComputeAlbumGains passes over results that already have an album gain, so a tagged one is
  // cleared to let the album be measured.
  out.hasAlbumGain = false;
  if (blocks) *blocks = meter.Blocks();
  return true;
}

void ComputeAlbumGains(std::vector<ReplayGainValues>& results,
                       const std::vector<std::vector<double>>& blocks) {
  static const std::vector<double> kNone;
  for (size_t i = 0; i < results.size(); ++i) {
    const std::string key = results[i].albumKey;
    // hasAlbumGain doubles as the done mark: the first track of an album sets it on all of them,
    // so the later ones are skipped here.
    if (key.empty() || results[i].hasAlbumGain) continue;
    std::vector<const std::vector<double>*> sets;
    float peak = 0.0f;
    for (size_t j = 0; j < results.size(); ++j) {
      const ReplayGainValues& r = results[j];
      if (r.albumKey != key) continue;
      // blocks runs parallel to results by index; a result past its end adds no blocks, yet its
      // peak still counts.
      sets.push_back(j < blocks.size() ? &blocks[j] : &kNone);
      if (r.hasTrackPeak) peak = std::max(peak, r.trackPeak);
    }
    const auto gain = static_cast<float>(kReferenceLufs - LoudnessMeter::GatedLoudness(sets));
    for (ReplayGainValues& r : results) {
      if (r.albumKey != key) continue;
      r.hasAlbumGain = true;
      r.albumGain = gain;
      if (peak > 0.0f) {
        r.hasAlbumPeak = true;
        r.albumPeak = peak;
      }
    }
  }
}

}  // namespace ReplayGain
