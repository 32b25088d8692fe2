/*
 * Feeds a low-passed share of each of the first two channels into the other, in place on
 * interleaved PCM. Level and format changes rebuild the coefficients; they, like switching on or
 * off, also zero the filter memory. Process loads coefficients and memory into a CrossfeedRun,
 * passes each frame through it and stores the memory back for the next block. Integer samples are
 * scaled to floats for this and clamped on the way out.
 */
#include "engine/Crossfeed.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kTwoPi = 6.2831854820251465f;
constexpr float kCornerHz = 700.0f;
constexpr float kMaxCornerFraction = 0.49f;
constexpr double kLevelAttenuationDb[] = {3.0, 4.5, 6.0};
constexpr double kDefaultAttenuationDb = 4.5;
constexpr float kS16In = 1.0f / 32768.0f;
constexpr float kS32In = 1.0f / 2147483648.0f;

// The filters feed their outputs back, so one NaN or infinity let in would stay in their memory;
// it counts as silence instead.
float Finite(float x) { return std::isfinite(x) ? x : 0.0f; }

int16_t ToS16(float y) { return static_cast<int16_t>(std::clamp(y, -1.0f, 1.0f) * 32767.0f); }

// 1.0 scales to 2147483648, one above the int32 maximum, so the second clamp brings it to
// 2147483647. The sum is done in double because float cannot hold that limit exactly.
int32_t ToS32(float y) {
  const double v = static_cast<double>(std::clamp(y, -1.0f, 1.0f)) * 2147483648.0;
  return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

}  // namespace

void Crossfeed::SetEnabled(bool enabled) {
  std::lock_guard<std::mutex> g(mutex_);
  // Setting the same value again must not zero the filters in the middle of playback.
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  ClearStateLocked();
}

bool Crossfeed::IsEnabled() const {
  std::lock_guard<std::mutex> g(mutex_);
  return enabled_;
}

void Crossfeed::SetLevel(int32_t level) {
  std::lock_guard<std::mutex> g(mutex_);
  // Clamped before the comparison, so asking for 5 at level 2 counts as no change.
  level = std::clamp(level, 0, kMaxLevel);
  if (level == level_) return;
  level_ = level;
  UpdateCoefficients();
  ClearStateLocked();
}

int32_t Crossfeed::Level() const {
  std::lock_guard<std::mutex> g(mutex_);
  return level_;
}

void Crossfeed::Restore(bool enabled, int32_t level) {
  std::lock_guard<std::mutex> g(mutex_);
  enabled_ = enabled;
  level_ = std::clamp(level, 0, kMaxLevel);
  UpdateCoefficients();
  ClearStateLocked();
}

void Crossfeed::Configure(int32_t sampleRate, int32_t channels) {
  std::lock_guard<std::mutex> g(mutex_);
  sampleRate_ = sampleRate;
  channels_ = channels;
  UpdateCoefficients();
  ClearStateLocked();
}

void Crossfeed::ClearState() {
  std::lock_guard<std::mutex> g(mutex_);
  ClearStateLocked();
}

void Crossfeed::ClearStateLocked() { prevL_ = prevR_ = lpL_ = lpR_ = yL_ = yR_ = 0.0f; }

CrossfeedCoefficients Crossfeed::Coefficients() const {
  std::lock_guard<std::mutex> g(mutex_);
  return k_;
}

void Crossfeed::UpdateCoefficients() {
  // The formulas divide by the rate; without one, the default coefficients pass the direct signal
  // at gain 1 and no cross signal.
  if (sampleRate_ <= 0) {
    k_ = CrossfeedCoefficients{};
    return;
  }
  const double attenuation =
      level_ >= 0 && level_ <= kMaxLevel ? kLevelAttenuationDb[level_] : kDefaultAttenuationDb;
  // 4.5 dB gives g of about 0.596; at 44100 Hz d is about 0.905, so crossGain is about 0.057. For
  // a constant input both filters settle at g: crossGain / (1 - d) and (directGain - d) / (1 - d)
  // both equal it.
  const double g = std::pow(10.0, -attenuation / 20.0);
  // Keeps the corner below half the sample rate: at 1000 Hz it is 490, not 700.
  const float fc = std::min(static_cast<float>(sampleRate_) * kMaxCornerFraction, kCornerHz);
  const double d = std::exp(-static_cast<double>(kTwoPi) * fc / sampleRate_);
  k_.crossGain = static_cast<float>((1.0 - d) * g);
  k_.crossPole = static_cast<float>(d);
  k_.directGain = static_cast<float>(1.0 - (1.0 - d) * (1.0 - g));
  k_.directPrevIn = static_cast<float>(-d);
  k_.directPole = static_cast<float>(d);
  k_.outScale = static_cast<float>(1.0 / (1.0 - g));
}

// One frame through the filters; the state lives in locals of the block loop (the block may alias
// the members).
struct CrossfeedRun {
  CrossfeedCoefficients k;
  float prevL, prevR, lpL, lpR, yL, yR;

  void Frame(float& left, float& right) {
    const float l = Finite(left);
    const float r = Finite(right);
    lpL = k.crossPole * lpL + k.crossGain * l;
    lpR = k.crossPole * lpR + k.crossGain * r;
    yL = k.directGain * l + k.directPrevIn * prevL + k.directPole * yL;
    yR = k.directGain * r + k.directPrevIn * prevR + k.directPole * yR;
    prevL = l;
    prevR = r;
    left = Finite((yL + lpR) * k.outScale);
    right = Finite((yR + lpL) * k.outScale);
  }
};

void Crossfeed::Process(void* pcm, int32_t frames, const AudioOutputFormat& format) {
  if (!pcm || frames < 1) return;
  std::lock_guard<std::mutex> g(mutex_);
  if (!enabled_ || format.channels < 2) return;
  // A block in another format than the configured one retunes the filters here, before any sample
  // is touched.
  if (format.sampleRate != sampleRate_ || format.channels != channels_) {
    sampleRate_ = format.sampleRate;
    channels_ = format.channels;
    UpdateCoefficients();
    ClearStateLocked();
  }
  if (sampleRate_ <= 0 || channels_ < 2) return;
  const int32_t ch = format.channels;
  CrossfeedRun run{k_, prevL_, prevR_, lpL_, lpR_, yL_, yR_};
  switch (format.sampleFormat) {
    case kPcmS16: {
      auto* p = static_cast<int16_t*>(pcm);
      for (int32_t i = 0; i < frames; ++i, p += ch) {
        float l = p[0] * kS16In;
        float r = p[1] * kS16In;
        run.Frame(l, r);
        p[0] = ToS16(l);
        p[1] = ToS16(r);
      }
      break;
    }
    case kPcmS32: {
      auto* p = static_cast<int32_t*>(pcm);
      for (int32_t i = 0; i < frames; ++i, p += ch) {
        float l = static_cast<float>(p[0]) * kS32In;
        float r = static_cast<float>(p[1]) * kS32In;
        run.Frame(l, r);
        p[0] = ToS32(l);
        p[1] = ToS32(r);
      }
      break;
    }
    case kPcmFloat: {
      auto* p = static_cast<float*>(pcm);
      for (int32_t i = 0; i < frames; ++i, p += ch) run.Frame(p[0], p[1]);
      break;
    }
    default:
      return;
  }
  // The next block continues from this memory; starting from zero would make a step at every block
  // boundary.
  prevL_ = run.prevL;
  prevR_ = run.prevR;
  lpL_ = run.lpL;
  lpR_ = run.lpR;
  yL_ = run.yL;
  yR_ = run.yR;
}
