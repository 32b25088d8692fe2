#include "engine/ReplayGainAnalysis.h"

#include <algorithm>
#include <cmath>

#include "engine/TrackSource.h"
#include "foundation/PoolBuf.h"
#include "media/FFmpegAudioDecoder.h"
#include "media/ReplayGainTags.h"

namespace {

constexpr int32_t kAnalysisRate = 48000;
constexpr int32_t kAnalysisChannels = 2;
constexpr int32_t kQuarterSamples = 4800;  // 100 ms at 48 kHz
constexpr int32_t kQuartersPerBlock = 4;   // 400 ms blocks
constexpr double kBlockDivisor = 2.0 * kQuarterSamples * kQuartersPerBlock;
constexpr double kAbsoluteGateExponent = -6.9309;  // 10^-6.9309: -70 LUFS
constexpr double kLoudnessOffset = 0.691;
constexpr double kRelativeGateLu = 10.0;
constexpr double kReferenceLufs = -18.0;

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

void LoudnessMeter::Add(const float* frames, int64_t count) {
  float peak = peak_;
  KWeighting left = left_;
  KWeighting right = right_;
  while (count > 0) {
    // The frames up to the end of the current quarter, without a per-frame test.
    const int64_t n = std::min<int64_t>(count, kQuarterSamples - quarterFill_);
    double sum = quarterSum_;
    for (int64_t i = 0; i < n; ++i) {
      const float l = frames[2 * i];
      const float r = frames[2 * i + 1];
      peak = std::fmax(peak, std::fmax(std::fabs(l), std::fabs(r)));
      const double wl = left.Run(l);
      const double wr = right.Run(r);
      sum += wl * wl + wr * wr;
    }
    frames += 2 * n;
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
      blocks_.push_back(block / kBlockDivisor);
    }
  }
  left_ = left;
  right_ = right;
  peak_ = peak;
}

double LoudnessMeter::Loudness() const {
  static const double kAbsoluteGate = std::pow(10.0, kAbsoluteGateExponent);
  double sum = 0.0;
  int64_t n = 0;
  for (double p : blocks_) {
    if (p >= kAbsoluteGate) {
      sum += p;
      ++n;
    }
  }
  if (n == 0) return kReferenceLufs;
  const double absolute = 10.0 * std::log10(sum / n) - kLoudnessOffset;
  const double relativeGate = std::pow(10.0, (absolute - kRelativeGateLu + kLoudnessOffset) / 10.0);
  double rsum = 0.0;
  int64_t rn = 0;
  for (double p : blocks_) {
    if (p >= kAbsoluteGate && p >= relativeGate) {
      rsum += p;
      ++rn;
    }
  }
  return rn == 0 ? absolute : 10.0 * std::log10(rsum / rn) - kLoudnessOffset;
}

namespace ReplayGain {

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
                 ReplayGainValues* tagged) {
  out = ReplayGainValues{};
  auto fail = [&](const std::string& own, const char* word) {
    if (errorKind) *errorKind = own.empty() ? word : own;
    return false;
  };
  if (path.empty() || TrackSource::IsCdAudio(path) || TrackSource::IsNetworkStream(path))
    return fail({}, "skip");
  FFmpegAudioDecoder decoder;
  if (!decoder.Open(path)) return fail(decoder.LastError(), "open");
  const AudioOutputFormat format{kAnalysisRate, kAnalysisChannels,
                                 kAnalysisChannels * static_cast<int32_t>(sizeof(float)), kPcmFloat,
                                 0};
  if (!decoder.SetOutputFormat(format)) return fail(decoder.LastError(), "format");
  const TrackInfo& info = decoder.GetTrackInfo();
  out = ReplayGainFromTrackInfo(info);
  if (tagged) *tagged = out;

  PoolBuf pcm(MemCategory::AudioBuf, "ReplayGain.pcm");
  LoudnessMeter meter;
  for (;;) {
    int32_t frames = 0;
    if (!decoder.Read(pcm, frames)) return fail(decoder.LastError(), "read");
    if (frames <= 0) break;
    meter.Add(reinterpret_cast<const float*>(pcm.data), frames);
  }
  out.trackGain = static_cast<float>(kReferenceLufs - meter.Loudness());
  out.hasTrackGain = true;
  out.trackPeak = meter.Peak() > 0.0f ? meter.Peak() : 1.0f;
  out.hasTrackPeak = true;
  if (out.albumKey.empty()) out.albumKey = AlbumKey(info);
  out.hasAlbumGain = false;
  return true;
}

void ComputeAlbumGains(std::vector<ReplayGainValues>& results) {
  for (size_t i = 0; i < results.size(); ++i) {
    const std::string key = results[i].albumKey;
    if (key.empty() || results[i].hasAlbumGain) continue;
    double sum = 0.0;
    int64_t count = 0;
    float peak = 0.0f;
    for (const ReplayGainValues& r : results) {
      if (r.albumKey != key || !r.hasTrackGain) continue;
      sum += std::pow(10.0, r.trackGain / 20.0);
      ++count;
      if (r.hasTrackPeak) peak = std::max(peak, r.trackPeak);
    }
    if (count == 0) continue;
    const auto gain = static_cast<float>(20.0 * std::log10(sum / count));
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
