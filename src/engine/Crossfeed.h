#pragma once
// Headphone crossfeed: each of the first two channels gets a low-passed copy of the other, and the
// direct path is shelved, at three strengths (3, 4.5 and 6 dB). The second stage of the DSP chain.
// One mutex guards everything; the playback thread holds it for a whole block.

#include <cstdint>
#include <mutex>

#include "output/AudioOutputFormat.h"

struct CrossfeedCoefficients {
  float crossGain = 0.0f;  // input gain of the cross low-pass
  float crossPole = 0.0f;
  float directGain = 1.0f;  // input gain of the direct shelf
  float directPrevIn = 0.0f;
  float directPole = 0.0f;
  float outScale = 1.0f;
};

class Crossfeed {
 public:
  static constexpr int32_t kMaxLevel = 2;

  void SetEnabled(bool enabled);
  bool IsEnabled() const;
  // Clamped to 0..2; a level change restarts the filters.
  void SetLevel(int32_t level);
  int32_t Level() const;
  // Session restore: both values, and the filters restart whatever changed.
  void Restore(bool enabled, int32_t level);
  // Playback thread: the output format.
  void Configure(int32_t sampleRate, int32_t channels);
  // The stream jumped: no filter memory from the old position.
  void ClearState();
  // Filters the first two channels of an s16, s32 or float block in place; other formats, mono
  // and a disabled crossfeed leave it untouched.
  void Process(void* pcm, int32_t frames, const AudioOutputFormat& format);

  CrossfeedCoefficients Coefficients() const;

 private:
  void UpdateCoefficients();  // mutex held
  void ClearStateLocked();

  mutable std::mutex mutex_;  // guards everything below
  bool enabled_ = false;
  int32_t level_ = 1;
  int32_t sampleRate_ = 0;
  int32_t channels_ = 0;
  CrossfeedCoefficients k_;
  // Previous inputs, low-pass outputs and direct outputs of left and right.
  float prevL_ = 0.0f, prevR_ = 0.0f, lpL_ = 0.0f, lpR_ = 0.0f, yL_ = 0.0f, yR_ = 0.0f;
};
