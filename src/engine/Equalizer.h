#pragma once
// The ten-band graphic equalizer with preamp, presets, A/B snapshots, automatic headroom, a peak
// limiter and dithered re-quantisation: the first stage of the DSP chain.
//
// The settings side (any thread) never touches the running filters: every change builds a new
// immutable design with a version number under the mutex, and the audio side picks the newest one
// up at its next block and glides its running filters toward it (15 ms time constant).

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/EqPresets.h"
#include "foundation/PoolBuf.h"
#include "output/AudioOutputFormat.h"

// One band filter (normalised, a0 = 1) with its transposed direct form II state.
struct EqBiquad {
  double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
  double z1 = 0.0, z2 = 0.0;
};

struct EqSnapshot {
  bool valid = false;
  float preamp = 0.0f;
  float bands[kEqBandCount] = {};
};

// The result of one rebuild, copied by value to the audio side.
struct EqDesign {
  float bandGains[kEqBandCount] = {};
  EqBiquad filters[kEqBandCount];
  double gainStage[5] = {1.0, 0.0, 0.0, 0.0, 0.0};  // b0 = linear output gain
  double gainState[2] = {0.0, 0.0};
  float preamp = 0.0f;
  float headroom = 0.0f;  // dB taken off by the automatic headroom
  bool flat = true;
  int64_t version = 0;
};

// What session capture reads.
struct EqState {
  bool enabled = false;
  float preamp = 0.0f;
  float bands[kEqBandCount] = {};
  int32_t presetIndex = -1;
  EqSnapshot snapshots[2];
};

// What the equalizer dialog shows.
struct EqStatus {
  float headroomDb = 0.0f;
  float reductionDb = 0.0f;
  float outputPeak = 0.0f;
};

// Centre frequencies of the bands, Hz.
inline constexpr double kEqBandCentres[kEqBandCount] = {31,   62,   125,  250,  500,
                                                        1000, 2000, 4000, 8000, 16000};

// Peaking filter of one band at fs (Q = sqrt 2); the centre is pulled down to 0.49 fs. Identity
// when fs is not above 0.
EqBiquad DesignEqBand(double fs, double centre, float gainDb);
// Largest power gain of the bands (those of at least 0.05 dB) over 128 frequencies from 20 Hz to
// 0.49 fs, in dB; 0 when it does not rise above unity or fs is too low.
float EstimateEqPeakDb(double fs, const float bandGains[kEqBandCount],
                       const EqBiquad filters[kEqBandCount]);

class Equalizer {
 public:
  static constexpr float kMinGainDb = -12.0f;
  static constexpr float kMaxGainDb = 12.0f;

  Equalizer();
  Equalizer(const Equalizer&) = delete;
  Equalizer& operator=(const Equalizer&) = delete;

  // --- Settings side (any thread) ---
  void SetPreamp(float dB);
  float Preamp() const;
  // Bands outside 0..9 are ignored.
  void SetBandGain(int32_t band, float dB);
  float BandGain(int32_t band) const;
  void ApplyPreset(int32_t index);
  void ResetToFlat();
  int32_t PresetIndex() const;
  void SaveSnapshot(int32_t slot);
  // False for a slot other than 0 or 1 or one never saved.
  bool ApplySnapshot(int32_t slot);
  // Session restore: both slots whole, no rebuild.
  void SetSnapshots(const EqSnapshot snapshots[2]);
  // Session restore: the audio side jumps to the result instead of gliding.
  void SetState(bool enabled, float preamp, const float bands[kEqBandCount], int32_t presetIndex);
  EqState GetState() const;
  void SetEnabled(bool enabled);
  bool IsEnabled() const { return enabled_.load(); }
  void SetAutoHeadroom(bool on);
  bool AutoHeadroom() const { return autoHeadroom_.load(); }
  void SetLimiter(bool on);
  bool Limiter() const { return limiter_.load(); }
  EqStatus Status() const;
  // The newest design (tests and the dialog's curve).
  EqDesign Design() const;
  // The stream jumped: the running filters restart from the design before the next block.
  void RequestReset() { resetRequest_.store(true); }

  // --- Audio side (playback thread) ---
  void Configure(int32_t sampleRate, int32_t channels);
  // Filters an interleaved s16, s24, s32, float or double block in place. A block whose format
  // differs from the configured one passes untouched.
  void Process(uint8_t* pcm, int32_t frames, const AudioOutputFormat& format);

 private:
  void Rebuild();  // mutex held
  void SnapToDesign();
  void SmoothTowardDesign(int32_t frames);
  // Filters (gain stage, then the bands of at least 0.05 dB; non-finite samples become 0), limits
  // and re-quantises a chunk of one sample format in one pass.
  template <int32_t Format>
  void RunChunk(uint8_t* chunk, int32_t frames, int32_t stride, double release, double& blockPeak);
  template <int32_t Format>
  static constexpr int32_t SampleBytes();
  template <int32_t Format>
  static double ReadSampleAs(const uint8_t* p);
  template <int32_t Format>
  static void WriteSampleAs(uint8_t* p, double x, uint32_t& dither);

  // Settings side.
  mutable std::mutex mutex_;  // guards the fields up to channels_
  std::atomic<bool> enabled_{false};
  std::atomic<bool> autoHeadroom_{true};
  std::atomic<bool> limiter_{true};
  int32_t presetIndex_ = -1;
  EqSnapshot snapshots_[2];
  float preamp_ = 0.0f;
  float bandGains_[kEqBandCount] = {};
  EqDesign design_;
  std::atomic<int64_t> latestVersion_{0};
  int32_t sampleRate_ = 0;
  int32_t channels_ = 0;

  // Audio side (playback thread only).
  EqDesign active_;
  int64_t activeVersion_ = 0;
  float currentPreamp_ = 0.0f;
  float currentBandGains_[kEqBandCount] = {};
  int32_t procRate_ = 0;
  int32_t procChannels_ = 0;
  std::vector<EqBiquad> filters_;  // channel c, band b at c * kEqBandCount + b
  double gainStage_[5] = {1.0, 0.0, 0.0, 0.0, 0.0};
  double gainState_[2] = {0.0, 0.0};
  int32_t activeBands_[kEqBandCount] = {};  // bands filtered in the current chunk
  int32_t activeBandCount_ = 0;
  PoolBuf work_{MemCategory::AudioBuf, "Equalizer.work"};  // filtered samples of the frame
  int32_t workCapacity_ = 0;                               // doubles
  std::atomic<bool> resetRequest_{false};
  std::atomic<bool> limiterReset_{false};
  uint32_t ditherState_ = 0x6d2b79f5u;
  double limiterGain_ = 1.0;
  bool bypassed_ = false;
  // Status for the dialog, written by one side and read by the UI.
  std::atomic<float> headroomDb_{0.0f};
  std::atomic<float> reductionDb_{0.0f};
  std::atomic<float> outputPeak_{0.0f};
};
