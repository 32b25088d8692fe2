/*
 * Turns preamp and band settings into filter designs and runs PCM blocks through them. Setters
 * that change gains store clamped values under the mutex and call Rebuild, which publishes a
 * numbered design. Process compares that number with its own, copies the design when they differ,
 * glides the running coefficients and hands chunks to RunChunk to filter, limit and re-quantise.
 * Configure must come first, since it sizes the per-channel filters and the work buffer that
 * Process checks for. Reset requests cross to the audio side as atomic flags, consumed at the
 * start of a block.
 */
#include "engine/Equalizer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <complex>
#include <cstring>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kBandQDivisor = 2.82842712474;  // 2 Q with Q = sqrt 2
constexpr double kMaxCentreFraction = 0.49;      // bands above 0.49 fs are pulled down
constexpr double kPeakLowHz = 20.0;
constexpr int kPeakPoints = 128;
constexpr float kPeakMinBandDb = 0.05f;
constexpr double kTinyDenominator = 1e-24;
constexpr double kFlatDb = 1e-6;
constexpr float kHeadroomMarginDb = 1.0f;
constexpr int32_t kChunkFrames = 8192;
constexpr double kGlideSeconds = 0.015;
constexpr float kSnapDb = 0.01f;
constexpr float kSkipBandDb = 0.05f;
constexpr double kLimiterCeiling = 0.99;
constexpr double kReleaseSeconds = 0.25;
constexpr double kMinLimiterGain = 1e-12;
constexpr double kS16Scale = 32768.0;
constexpr double kS24Scale = 8388608.0;
constexpr double kS32Scale = 2147483648.0;
// 2^-32: scales the difference of two 32-bit random numbers to between -1 and 1 quantisation step.
constexpr double kDitherUnit = 1.0 / 4294967296.0;

// NaN is tested first because std::clamp would hand it back, and it would then spread through
// every coefficient built from the gain.
float ClampGain(float dB) {
  if (std::isnan(dB)) return 0.0f;
  return std::clamp(dB, Equalizer::kMinGainDb, Equalizer::kMaxGainDb);
}

// 0 marks a format the equalizer can't handle; Process then leaves the block as it is.
int32_t BytesPerSample(int32_t format) {
  switch (format) {
    case kPcmS16:
      return 2;
    case kPcmS24:
      return 3;
    case kPcmS32:
    case kPcmFloat:
      return 4;
    case kPcmDouble:
      return 8;
    default:
      return 0;
  }
}

// Zero maps to zero, so the state must start non-zero; from any other value the sequence never
// reaches zero.
uint32_t XorShift(uint32_t x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

int64_t Saturate(int64_t v, int64_t lo, int64_t hi) { return std::min(hi, std::max(lo, v)); }

// One band, transposed direct form II.
inline double RunBiquad(EqBiquad& f, double y) {
  // The order matters: z1 takes the old z2, so z2 may only be overwritten afterwards.
  const double out = y * f.b0 + f.z1;
  f.z1 = y * f.b1 - out * f.a1 + f.z2;
  f.z2 = y * f.b2 - out * f.a2;
  return out;
}

}  // namespace

template <int32_t Format>
constexpr int32_t Equalizer::SampleBytes() {
  if constexpr (Format == kPcmS16) return 2;
  if constexpr (Format == kPcmS24) return 3;
  if constexpr (Format == kPcmS32 || Format == kPcmFloat) return 4;
  return 8;
}

// Integer formats are scaled to -1..1 by their full scale, so s16 -32768 reads as -1.0 and 16384
// as 0.5. memcpy is used because a sample's address need not be aligned for its type.
template <int32_t Format>
inline double Equalizer::ReadSampleAs(const uint8_t* p) {
  if constexpr (Format == kPcmS16) {
    int16_t v;
    std::memcpy(&v, p, sizeof v);
    return v / kS16Scale;
  } else if constexpr (Format == kPcmS24) {
    int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
    // Sign extension from 24 bits: 0xFFFFFF is 16777215, and subtracting 16777216 gives -1.
    if (v & 0x800000) v -= 0x1000000;
    return v / kS24Scale;
  } else if constexpr (Format == kPcmS32) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v / kS32Scale;
  } else if constexpr (Format == kPcmFloat) {
    float v;
    std::memcpy(&v, p, sizeof v);
    return v;
  } else {
    double v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
}

EqBiquad DesignEqBand(double fs, double centre, float gainDb) {
  EqBiquad f;
  // Written as a negation so that a NaN rate also yields the identity filter.
  if (!(fs > 0)) return f;
  // At 22050 Hz the 16 kHz band moves to 10804.5 Hz, which keeps it below half the sample rate.
  const double f0 = std::min(kMaxCentreFraction * fs, centre);
  // Dividing by 40 gives the square root of the linear gain, since the response at the centre is a
  // squared: 12 dB makes a about 1.995 and the peak about 3.98. At 0 dB a is 1, numerator and
  // denominator coincide, and the band passes sound unchanged.
  const double a = std::pow(10.0, gainDb / 40.0);
  const double w = 2.0 * kPi * f0 / fs;
  const double alpha = std::sin(w) / kBandQDivisor;
  const double a0 = 1.0 + alpha / a;
  f.b0 = (1.0 + alpha * a) / a0;
  f.b1 = -2.0 * std::cos(w) / a0;
  f.b2 = (1.0 - alpha * a) / a0;
  f.a1 = f.b1;
  f.a2 = (1.0 - alpha / a) / a0;
  return f;
}

float EstimateEqPeakDb(double fs, const float bandGains[kEqBandCount],
                       const EqBiquad filters[kEqBandCount]) {
  const double top = kMaxCentreFraction * fs;
  if (!(fs > 0) || !(top > kPeakLowHz)) return 0.0f;
  double m = 0.0;
  for (int k = 0; k < kPeakPoints; ++k) {
    // Points are spaced evenly in the logarithm of frequency, so the low bands are sampled as
    // densely as the high ones.
    const double f = kPeakLowHz * std::pow(top / kPeakLowHz, k / double(kPeakPoints - 1));
    const double w = 2.0 * kPi * f / fs;
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = std::polar(1.0, -2.0 * w);
    double product = 1.0;
    for (int b = 0; b < kEqBandCount; ++b) {
      if (std::fabs(bandGains[b]) < kPeakMinBandDb) continue;
      const EqBiquad& q = filters[b];
      const double num = std::norm(q.b0 + q.b1 * z1 + q.b2 * z2);
      const double den = std::norm(1.0 + q.a1 * z1 + q.a2 * z2);
      // std::norm gives squared magnitudes, so product is a power gain across the cascaded bands.
      // The tiny-denominator branch avoids dividing by zero.
      product *= den < kTinyDenominator ? num * 1e24 : num / den;
    }
    m = std::max(m, product);
  }
  // The decibel factor is 10, not 20, because m is a power: 15.85 gives 12 dB.
  return m > 1.0 ? static_cast<float>(10.0 * std::log10(m)) : 0.0f;
}

Equalizer::Equalizer() = default;

// ---------------------------------------------------------------------------------------------
// Settings side

void Equalizer::Rebuild() {
  // The design is assembled in a local and then replaces design_ whole, with the caller holding
  // the mutex. Before Configure the rate is 0, so the filters come out as identities and the peak
  // as 0.
  EqDesign d;
  d.preamp = preamp_;
  bool flat = std::fabs(preamp_) <= kFlatDb;
  for (int b = 0; b < kEqBandCount; ++b) {
    d.bandGains[b] = bandGains_[b];
    d.filters[b] = DesignEqBand(sampleRate_, kEqBandCentres[b], bandGains_[b]);
    if (std::fabs(bandGains_[b]) > kFlatDb) flat = false;
  }
  d.flat = flat;
  const float peak = EstimateEqPeakDb(sampleRate_, d.bandGains, d.filters);
  float headroom = 0.0f;
  // Headroom applies only when bands and preamp together would exceed 0 dB. A 6 dB peak with a 6
  // dB preamp takes off 13 dB, leaving the stage at -7 dB and the estimated maximum at -1 dB; a 2
  // dB peak with a -3 dB preamp takes off nothing.
  if (autoHeadroom_.load() && peak + preamp_ > 0.0f) headroom = peak + preamp_ + kHeadroomMarginDb;
  d.headroom = headroom;
  d.gainStage[0] = std::pow(10.0, (preamp_ - headroom) / 20.0);
  const int64_t next = design_.version + 1;
  // Version 0 is skipped because activeVersion_ holds it while no design has been taken over.
  d.version = next == 0 ? 1 : next;
  design_ = d;
  latestVersion_.store(d.version);
  headroomDb_.store(headroom);
}

void Equalizer::SetPreamp(float dB) {
  std::lock_guard<std::mutex> g(mutex_);
  preamp_ = ClampGain(dB);
  Rebuild();
}

float Equalizer::Preamp() const {
  std::lock_guard<std::mutex> g(mutex_);
  return preamp_;
}

void Equalizer::SetBandGain(int32_t band, float dB) {
  if (band < 0 || band >= kEqBandCount) return;
  std::lock_guard<std::mutex> g(mutex_);
  bandGains_[band] = ClampGain(dB);
  Rebuild();
}

float Equalizer::BandGain(int32_t band) const {
  if (band < 0 || band >= kEqBandCount) return 0.0f;
  std::lock_guard<std::mutex> g(mutex_);
  return bandGains_[band];
}

// An index outside the table changes nothing. The row's values become ordinary settings, so later
// edits start from them and don't touch the table.
void Equalizer::ApplyPreset(int32_t index) {
  const auto& table = EqPresetTable();
  if (index < 0 || index >= static_cast<int32_t>(table.size())) return;
  std::lock_guard<std::mutex> g(mutex_);
  const EqPreset& p = table[index];
  preamp_ = ClampGain(p.preamp);
  for (int b = 0; b < kEqBandCount; ++b) bandGains_[b] = ClampGain(p.bands[b]);
  presetIndex_ = index;
  Rebuild();
}

void Equalizer::ResetToFlat() {
  std::lock_guard<std::mutex> g(mutex_);
  preamp_ = 0.0f;
  std::fill(std::begin(bandGains_), std::end(bandGains_), 0.0f);
  presetIndex_ = 0;
  Rebuild();
}

int32_t Equalizer::PresetIndex() const {
  std::lock_guard<std::mutex> g(mutex_);
  return presetIndex_;
}

// Storing a snapshot leaves the sound as it is, so no rebuild is needed.
void Equalizer::SaveSnapshot(int32_t slot) {
  if (slot != 0 && slot != 1) return;
  std::lock_guard<std::mutex> g(mutex_);
  EqSnapshot& s = snapshots_[slot];
  s.valid = true;
  s.preamp = preamp_;
  std::copy(std::begin(bandGains_), std::end(bandGains_), s.bands);
}

bool Equalizer::ApplySnapshot(int32_t slot) {
  if (slot != 0 && slot != 1) return false;
  std::lock_guard<std::mutex> g(mutex_);
  const EqSnapshot& s = snapshots_[slot];
  if (!s.valid) return false;
  preamp_ = ClampGain(s.preamp);
  for (int b = 0; b < kEqBandCount; ++b) bandGains_[b] = ClampGain(s.bands[b]);
  // -1 says that the gains come from no preset row.
  presetIndex_ = -1;
  Rebuild();
  return true;
}

void Equalizer::SetSnapshots(const EqSnapshot snapshots[2]) {
  std::lock_guard<std::mutex> g(mutex_);
  for (int i = 0; i < 2; ++i) {
    snapshots_[i] = snapshots[i];
    // Restored values are clamped on entry, so snapshots_ stays within the gain limits like the
    // live settings.
    snapshots_[i].preamp = ClampGain(snapshots_[i].preamp);
    for (float& b : snapshots_[i].bands) b = ClampGain(b);
  }
}

void Equalizer::SetState(bool enabled, float preamp, const float bands[kEqBandCount],
                         int32_t presetIndex) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    enabled_.store(enabled);
    preamp_ = ClampGain(preamp);
    for (int b = 0; b < kEqBandCount; ++b) bandGains_[b] = ClampGain(bands[b]);
    presetIndex_ = presetIndex;
    Rebuild();
  }
  // Raised after the rebuild: if it came first, a block in between could spend the request on the
  // old design and then glide to the new one.
  resetRequest_.store(true);
}

EqState Equalizer::GetState() const {
  EqState s;
  s.enabled = enabled_.load();
  std::lock_guard<std::mutex> g(mutex_);
  s.preamp = preamp_;
  std::copy(std::begin(bandGains_), std::end(bandGains_), s.bands);
  s.presetIndex = presetIndex_;
  s.snapshots[0] = snapshots_[0];
  s.snapshots[1] = snapshots_[1];
  return s;
}

void Equalizer::SetEnabled(bool enabled) {
  // Process returns early while disabled, so filter memory still holds sound from before the
  // switch; the reset clears it. Setting the same value again causes no reset.
  if (enabled_.exchange(enabled) != enabled) resetRequest_.store(true);
}

void Equalizer::SetAutoHeadroom(bool on) {
  // The headroom is baked into the design's gain stage, so a real change needs a rebuild to be
  // heard.
  if (autoHeadroom_.exchange(on) == on) return;
  std::lock_guard<std::mutex> g(mutex_);
  Rebuild();
}

void Equalizer::SetLimiter(bool on) {
  if (limiter_.exchange(on) == on) return;
  limiterReset_.store(true);
  // Cleared here as well, so the status stops showing a reduction without waiting for the next
  // block.
  if (!on) reductionDb_.store(0.0f);
}

EqStatus Equalizer::Status() const {
  return {headroomDb_.load(std::memory_order_relaxed), reductionDb_.load(std::memory_order_relaxed),
          outputPeak_.load(std::memory_order_relaxed)};
}

EqDesign Equalizer::Design() const {
  std::lock_guard<std::mutex> g(mutex_);
  return design_;
}

// ---------------------------------------------------------------------------------------------
// Audio side

void Equalizer::Configure(int32_t sampleRate, int32_t channels) {
  EqDesign copy;
  {
    std::lock_guard<std::mutex> g(mutex_);
    sampleRate_ = sampleRate;
    channels_ = channels;
    Rebuild();
    copy = design_;
  }
  procRate_ = sampleRate;
  procChannels_ = channels;
  // An unusable format drops the filters, and Process then passes each block through.
  if (sampleRate < 1 || channels < 1) {
    filters_.clear();
    workCapacity_ = 0;
    work_.Reserve(0);
    active_ = EqDesign{};
    activeVersion_ = 0;
    return;
  }
  filters_.assign(static_cast<size_t>(channels) * kEqBandCount, EqBiquad{});
  // One chunk's worth of doubles for each channel: stereo needs 2 * 8192 = 16384. Process refuses
  // to run with a smaller capacity.
  const uint64_t doubles = static_cast<uint64_t>(channels) * kChunkFrames;
  if (work_.Reserve(doubles * sizeof(double))) workCapacity_ = static_cast<int32_t>(doubles);
  active_ = copy;
  activeVersion_ = copy.version;
  SnapToDesign();
  // The snap above already did what a pending request would ask for.
  resetRequest_.store(false);
}

// Jumps to active_ without gliding and clears all filter memory, so nothing of the earlier sound
// rings on. filters_ must already be sized for procChannels_.
void Equalizer::SnapToDesign() {
  currentPreamp_ = active_.preamp;
  std::copy(std::begin(active_.bandGains), std::end(active_.bandGains), currentBandGains_);
  for (int b = 0; b < kEqBandCount; ++b) {
    for (int c = 0; c < procChannels_; ++c) {
      EqBiquad& f = filters_[static_cast<size_t>(c) * kEqBandCount + b];
      f = active_.filters[b];
      f.z1 = f.z2 = 0.0;
    }
  }
  std::copy(std::begin(active_.gainStage), std::end(active_.gainStage), gainStage_);
  gainState_[0] = gainState_[1] = 0.0;
  limiterGain_ = 1.0;
  bypassed_ = false;
  reductionDb_.store(0.0f);
  outputPeak_.store(0.0f);
}

void Equalizer::SmoothTowardDesign(int32_t n) {
  if (procRate_ < 1 || n < 1) return;
  // The step depends on the chunk length, which keeps the glide speed independent of block size:
  // 480 frames at 48 kHz cover 1 - exp(-480 / 720), about 49% of the remaining distance.
  const double a = 1.0 - std::exp(-n / (procRate_ * kGlideSeconds));
  auto glideDb = [a](float& cur, float target) {
    cur += static_cast<float>((target - cur) * a);
    // An exponential approach only creeps toward its target; snapping lets a gain reach exactly 0,
    // which the flat test in Process relies on.
    if (std::fabs(target - cur) <= kSnapDb) cur = target;
  };
  glideDb(currentPreamp_, active_.preamp);
  for (int i = 0; i < 5; ++i) gainStage_[i] += (active_.gainStage[i] - gainStage_[i]) * a;
  for (int b = 0; b < kEqBandCount; ++b) {
    glideDb(currentBandGains_[b], active_.bandGains[b]);
    const EqBiquad& t = active_.filters[b];
    for (int c = 0; c < procChannels_; ++c) {
      // Only coefficients move; z1 and z2 are kept, so the sound continues without a break while
      // the curve changes.
      EqBiquad& f = filters_[static_cast<size_t>(c) * kEqBandCount + b];
      f.b0 += (t.b0 - f.b0) * a;
      f.b1 += (t.b1 - f.b1) * a;
      f.b2 += (t.b2 - f.b2) * a;
      f.a1 += (t.a1 - f.a1) * a;
      f.a2 += (t.a2 - f.a2) * a;
    }
  }
}

template <int32_t Format>
inline void Equalizer::WriteSampleAs(uint8_t* p, double x, uint32_t& dither) {
  if constexpr (Format == kPcmS16 || Format == kPcmS24) {
    const uint32_t u1 = XorShift(dither);
    const uint32_t u2 = XorShift(u1);
    dither = u2;
    // The difference of two uniform numbers has a triangular distribution, which decouples the
    // rounding error from the signal.
    const double d = (static_cast<double>(u1) - static_cast<double>(u2)) * kDitherUnit;
    constexpr double scale = Format == kPcmS16 ? kS16Scale : kS24Scale;
    constexpr auto full = static_cast<int64_t>(scale);
    // Full scale has no positive counterpart in two's complement: x = 1.0 in s16 gives 32768 and
    // is held at 32767.
    const int64_t v = Saturate(std::llround(d + std::clamp(x, -1.0, 1.0) * scale), -full, full - 1);
    if constexpr (Format == kPcmS16) {
      const auto s = static_cast<int16_t>(v);
      std::memcpy(p, &s, sizeof s);
    } else {
      p[0] = static_cast<uint8_t>(v & 0xFF);
      p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
      p[2] = static_cast<uint8_t>((v >> 16) & 0xFF);
    }
  } else if constexpr (Format == kPcmS32) {
    const auto s = static_cast<int32_t>(
        Saturate(std::llround(std::clamp(x, -1.0, 1.0) * kS32Scale), INT32_MIN, INT32_MAX));
    std::memcpy(p, &s, sizeof s);
  } else if constexpr (Format == kPcmFloat) {
    // Floating-point output is not clamped, so with the limiter off values beyond 1.0 go through.
    const auto s = static_cast<float>(x);
    std::memcpy(p, &s, sizeof s);
  } else {
    std::memcpy(p, &x, sizeof x);
  }
}

template <int32_t Format>
void Equalizer::RunChunk(uint8_t* chunk, int32_t n, int32_t stride, double release,
                         double& blockPeak) {
  constexpr int32_t bps = SampleBytes<Format>();
  const int32_t ch = procChannels_;
  const bool limiterOn = limiter_.load(std::memory_order_relaxed);
  // b1, b2, a1 and a2 of the gain stage glide toward 0 from 0, so the stage is normally a plain
  // product (its state stays 0).
  const bool plainGain = gainStage_[1] == 0.0 && gainStage_[2] == 0.0 && gainStage_[3] == 0.0 &&
                         gainStage_[4] == 0.0 && gainState_[0] == 0.0 && gainState_[1] == 0.0;
  // Locals: the block is written through a byte pointer, which may alias any member.
  const double g0 = gainStage_[0];
  const int32_t count = activeBandCount_;
  int32_t bands[kEqBandCount];
  std::copy(activeBands_, activeBands_ + count, bands);
  EqBiquad* filters = filters_.data();
  double limiterGain = limiterGain_;
  uint32_t dither = ditherState_;
  double peak = blockPeak;
  double* w = reinterpret_cast<double*>(work_.data);  // the frame's filtered samples

  for (int32_t i = 0; i < n; ++i) {
    uint8_t* frame = chunk + static_cast<size_t>(i) * stride;
    double m = 0.0;
    if (ch == 2 && plainGain && count == kEqBandCount) {
      // Stereo with every band active: both channels' chains side by side.
      double l = ReadSampleAs<Format>(frame);
      double r = ReadSampleAs<Format>(frame + bps);
      // A NaN or infinity entering a biquad would stay in its z1 and z2 and spoil all later
      // samples, so it is replaced before filtering.
      if (!std::isfinite(l)) l = 0.0;
      if (!std::isfinite(r)) r = 0.0;
      constexpr double kZeroState = 0.0;
      l = l * g0 + kZeroState;
      r = r * g0 + kZeroState;
      EqBiquad* left = filters;
      EqBiquad* right = filters + kEqBandCount;
      for (int32_t k = 0; k < kEqBandCount; ++k) {
        l = RunBiquad(left[k], l);
        r = RunBiquad(right[k], r);
      }
      if (!std::isfinite(l)) l = 0.0;
      if (!std::isfinite(r)) r = 0.0;
      w[0] = l;
      w[1] = r;
      m = std::max(std::fabs(l), std::fabs(r));
    } else {
      for (int32_t c = 0; c < ch; ++c) {
        double x = ReadSampleAs<Format>(frame + c * bps);
        if (!std::isfinite(x)) x = 0.0;
        double y;
        if (plainGain) {
          constexpr double kZeroState = 0.0;
          y = x * g0 + kZeroState;
        } else {
          y = x * gainStage_[0] + gainState_[0];
          gainState_[0] = x * gainStage_[1] - y * gainStage_[3] + gainState_[1];
          gainState_[1] = x * gainStage_[2] - y * gainStage_[4];
        }
        EqBiquad* row = filters + static_cast<size_t>(c) * kEqBandCount;
        if (count == kEqBandCount) {
          for (int32_t k = 0; k < kEqBandCount; ++k) y = RunBiquad(row[k], y);
        } else {
          // bands holds indexes into the channel's row, because skipped bands leave gaps there.
          for (int32_t k = 0; k < count; ++k) y = RunBiquad(row[bands[k]], y);
        }
        if (!std::isfinite(y)) y = 0.0;
        w[c] = y;
        m = std::max(m, std::fabs(y));
      }
    }
    if (limiterOn) {
      // One gain serves all channels of a frame, taken from the loudest, so the stereo balance
      // holds. A peak of 1.98 gives 0.5, applied at once to that same frame; recovery is gradual,
      // with a 0.25 s time constant.
      const double target = m > kLimiterCeiling ? kLimiterCeiling / m : 1.0;
      if (target < limiterGain) {
        limiterGain = target;
      } else {
        limiterGain += (target - limiterGain) * (1.0 - release);
      }
    } else {
      limiterGain = 1.0;
    }
    for (int32_t c = 0; c < ch; ++c) {
      const double y = w[c] * limiterGain;
      peak = std::max(peak, std::fabs(y));
      WriteSampleAs<Format>(frame + c * bps, y, dither);
    }
  }
  // The locals go back to the members so that the next chunk continues the limiter and dither
  // sequence.
  limiterGain_ = limiterGain;
  ditherState_ = dither;
  blockPeak = peak;
}

void Equalizer::Process(uint8_t* pcm, int32_t frames, const AudioOutputFormat& format) {
  if (!pcm || frames < 1 || !enabled_.load()) return;
  const int32_t ch = procChannels_;
  if (format.sampleRate != procRate_ || format.channels != ch || procRate_ < 1 || ch < 1 ||
      filters_.size() != static_cast<size_t>(ch) * kEqBandCount ||
      workCapacity_ < ch * kChunkFrames)
    return;
  // The lock is taken only when the version differs, so blocks without a settings change don't
  // touch the mutex.
  if (latestVersion_.load() != activeVersion_) {
    std::lock_guard<std::mutex> g(mutex_);
    active_ = design_;
    activeVersion_ = active_.version;
  }
  // Handled after the design pickup, so the snap lands on the design just copied.
  if (resetRequest_.exchange(false)) SnapToDesign();
  if (limiterReset_.exchange(false)) limiterGain_ = 1.0;

  const int32_t sampleFormat = format.sampleFormat;
  const int32_t bps = BytesPerSample(sampleFormat);
  if (bps == 0) return;
  const int32_t packed = ch * bps;
  // A frame size below 1 means tightly packed samples. A larger stride is allowed, and its extra
  // bytes stay untouched; a smaller one would make frames overlap.
  const int32_t stride = format.frameBytes < 1 ? packed : format.frameBytes;
  if (stride < packed) return;

  const double release = std::exp(-1.0 / (procRate_ * kReleaseSeconds));
  double blockPeak = 0.0;

  for (int32_t done = 0; done < frames;) {
    // 20000 frames run as 8192, 8192 and 3616, with coefficients moving once before each chunk.
    const int32_t n = std::min(kChunkFrames, frames - done);
    uint8_t* chunk = pcm + static_cast<size_t>(done) * stride;
    done += n;
    SmoothTowardDesign(n);

    // Both the target and the gliding values must be flat; otherwise bypass would cut a glide
    // short.
    bool flat = active_.flat && std::fabs(currentPreamp_) <= kFlatDb;
    activeBandCount_ = 0;
    for (int b = 0; b < kEqBandCount; ++b) {
      if (std::fabs(currentBandGains_[b]) > kFlatDb) flat = false;
      if (std::fabs(currentBandGains_[b]) >= kSkipBandDb) activeBands_[activeBandCount_++] = b;
    }
    if (flat) {
      // A flat chunk keeps its exact samples, without dither or limiting. State is cleared only on
      // entering bypass, so filtering later resumes from silence.
      if (!bypassed_) {
        for (EqBiquad& f : filters_) f.z1 = f.z2 = 0.0;
        gainState_[0] = gainState_[1] = 0.0;
        limiterGain_ = 1.0;
        bypassed_ = true;
      }
      continue;
    }
    bypassed_ = false;

    switch (sampleFormat) {
      case kPcmS16:
        RunChunk<kPcmS16>(chunk, n, stride, release, blockPeak);
        break;
      case kPcmS24:
        RunChunk<kPcmS24>(chunk, n, stride, release, blockPeak);
        break;
      case kPcmS32:
        RunChunk<kPcmS32>(chunk, n, stride, release, blockPeak);
        break;
      case kPcmFloat:
        RunChunk<kPcmFloat>(chunk, n, stride, release, blockPeak);
        break;
      default:
        RunChunk<kPcmDouble>(chunk, n, stride, release, blockPeak);
        break;
    }
  }
  // A limiter gain of 0.5 shows as about 6.02 dB. The lower bound keeps log10 away from zero.
  reductionDb_.store(static_cast<float>(std::max(
                         0.0, -20.0 * std::log10(std::max(kMinLimiterGain, limiterGain_)))),
                     std::memory_order_relaxed);
  outputPeak_.store(static_cast<float>(blockPeak), std::memory_order_relaxed);
}
