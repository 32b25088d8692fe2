#pragma once
// Endpoint volume of an ALSA card through its simple mixer: the first of "Master", "PCM",
// "Speaker", "Headphone" (else the first element with a playback volume). The scalar maps the
// element's raw range linearly onto 0..1; mute is the playback switch.

#include <memory>
#include <string>

#include "lib/alsa/AlsaPtr.h"
#include "platform/audio/AudioEndpoint.h"

namespace zaudio {

class AlsaEndpointVolume final : public EndpointVolume {
 public:
  // Opens the mixer of card `card`; null with the failure in *result when it has no usable
  // playback element.
  static std::unique_ptr<AlsaEndpointVolume> Open(int card, Result* result);

  Result GetMasterVolumeLevelScalar(float* scalar) override;
  Result SetMasterVolumeLevelScalar(float scalar) override;
  Result GetMute(bool* mute) override;
  Result SetMute(bool mute) override;

 private:
  AlsaEndpointVolume(zalsa::Mixer mixer, snd_mixer_elem_t* elem);

  zalsa::Mixer mixer_;
  snd_mixer_elem_t* elem_;  // owned by mixer_
  long min_ = 0;
  long max_ = 0;
};

}  // namespace zaudio
