/*
 * Reads and sets a sound card's playback volume and mute through one element of its ALSA mixer.
 * Open loads the card's mixer and picks the element; the constructor stores its raw volume range,
 * which the volume methods use to convert to and from 0..1. The element belongs to the loaded
 * mixer, so the object keeps the mixer for as long as it uses the element.
 */
#include "platform/audio/linux/AlsaEndpointVolume.h"

#include <fmt/format.h>

#include <cmath>
#include <cstring>

#include "platform/audio/linux/AlsaAudioClient.h"

namespace zaudio {

namespace {

constexpr const char* kPreferredElements[] = {"Master", "PCM", "Speaker", "Headphone"};

}  // namespace

std::unique_ptr<AlsaEndpointVolume> AlsaEndpointVolume::Open(int card, Result* result) {
  *result = Result::kFail;
  if (card < 0) return nullptr;
  snd_mixer_t* raw = nullptr;
  int rc = snd_mixer_open(&raw, 0);
  if (rc < 0) {
    *result = AlsaErrorToResult(rc);
    return nullptr;
  }
  zalsa::Mixer mixer(raw);
  const std::string name = fmt::format("hw:{}", card);
  if ((rc = snd_mixer_attach(raw, name.c_str())) < 0 ||
      (rc = snd_mixer_selem_register(raw, nullptr, nullptr)) < 0 ||
      (rc = snd_mixer_load(raw)) < 0) {
    *result = AlsaErrorToResult(rc);
    return nullptr;
  }
  snd_mixer_elem_t* chosen = nullptr;
  // Names form the outer loop, so preference beats mixer order: a card listing "PCM" before
  // "Master" still yields "Master".
  for (const char* want : kPreferredElements) {
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(raw); e && !chosen; e = snd_mixer_elem_next(e))
      if (snd_mixer_selem_is_active(e) && snd_mixer_selem_has_playback_volume(e) &&
          std::strcmp(snd_mixer_selem_get_name(e), want) == 0)
        chosen = e;
    if (chosen) break;
  }
  for (snd_mixer_elem_t* e = snd_mixer_first_elem(raw); e && !chosen; e = snd_mixer_elem_next(e))
    if (snd_mixer_selem_is_active(e) && snd_mixer_selem_has_playback_volume(e)) chosen = e;
  // The result is still the kFail set on entry.
  if (!chosen) return nullptr;
  *result = Result::kOk;
  return std::unique_ptr<AlsaEndpointVolume>(new AlsaEndpointVolume(std::move(mixer), chosen));
}

AlsaEndpointVolume::AlsaEndpointVolume(zalsa::Mixer mixer, snd_mixer_elem_t* elem)
    : mixer_(std::move(mixer)), elem_(elem) {
  snd_mixer_selem_get_playback_volume_range(elem_, &min_, &max_);
}

Result AlsaEndpointVolume::GetMasterVolumeLevelScalar(float* scalar) {
  // Takes in pending changes, such as another program's, before the element's cached value is
  // read.
  snd_mixer_handle_events(mixer_.get());
  long v = 0;
  // Front left stands for all channels; an empty range reads as 1.0 rather than dividing by zero.
  const int rc = snd_mixer_selem_get_playback_volume(elem_, SND_MIXER_SCHN_FRONT_LEFT, &v);
  if (rc < 0) return AlsaErrorToResult(rc);
  *scalar = max_ > min_ ? static_cast<float>(v - min_) / static_cast<float>(max_ - min_) : 1.0f;
  return Result::kOk;
}

Result AlsaEndpointVolume::SetMasterVolumeLevelScalar(float scalar) {
  // Written as a negation so that NaN is refused too.
  if (!(scalar >= 0.0f && scalar <= 1.0f)) return Result::kFail;
  // Rounds to the nearest raw step: with a range of 0..87, 0.5 gives 43.5, so 44 is set and reads
  // back as about 0.506.
  const long v = min_ + std::lround(static_cast<double>(scalar) * static_cast<double>(max_ - min_));
  const int rc = snd_mixer_selem_set_playback_volume_all(elem_, v);
  return rc < 0 ? AlsaErrorToResult(rc) : Result::kOk;
}

Result AlsaEndpointVolume::GetMute(bool* mute) {
  snd_mixer_handle_events(mixer_.get());
  if (!snd_mixer_selem_has_playback_switch(elem_)) {
    *mute = false;
    return Result::kOk;
  }
  // The switch is the inverse of mute: 0 means silenced.
  int on = 1;
  const int rc = snd_mixer_selem_get_playback_switch(elem_, SND_MIXER_SCHN_FRONT_LEFT, &on);
  if (rc < 0) return AlsaErrorToResult(rc);
  *mute = on == 0;
  return Result::kOk;
}

Result AlsaEndpointVolume::SetMute(bool mute) {
  // Without a switch the element counts as unmuted, so only a request to mute fails.
  if (!snd_mixer_selem_has_playback_switch(elem_)) return mute ? Result::kFail : Result::kOk;
  const int rc = snd_mixer_selem_set_playback_switch_all(elem_, mute ? 0 : 1);
  return rc < 0 ? AlsaErrorToResult(rc) : Result::kOk;
}

}  // namespace zaudio
