// The engine's DSP chain around the stages themselves: their configuration for the output format,
// their reset after a jump, their run over every PCM chunk, the bypass that holds them off while a
// DSD track plays bit-perfect, and the ReplayGain scale of the open track.
#include "engine/PlayerImpl.h"
#include "engine/ReplayGainAnalysis.h"
#include "engine/ReplayGainCache.h"
#include "engine/ReplayGainScale.h"

void Player::Impl::ConfigureDsp(const AudioOutputFormat& format) {
  equalizer.Configure(format.sampleRate, format.channels);
  crossfeed.Configure(format.sampleRate, format.channels);
  pcmEffect.Configure(format.sampleRate, format.channels);
}

void Player::Impl::ResetDspAfterJump() {
  if (IsBitPerfectDsdActive()) return;
  equalizer.RequestReset();
  crossfeed.ClearState();
  pcmEffect.Reset();
}

void Player::Impl::RunDsp(uint8_t* data, int32_t frames, const AudioOutputFormat& format) {
  if (IsBitPerfectDsdActive()) return;
  equalizer.Process(data, frames, format);
  crossfeed.Process(data, frames, format);
  pcmEffect.Process(data, frames, format);
}

void Player::Impl::SwitchDspOff() {
  equalizer.SetEnabled(false);
  crossfeed.SetEnabled(false);
  pcmEffect.SetEnabled(false);
  trackCrossfadeEnabled.store(false);
}

void Player::Impl::ApplyDsdDspBypass(bool dsd) {
  std::lock_guard<std::mutex> g(bypassLock);
  if (dsd && !dspBypassed) {
    savedEqualizer = equalizer.IsEnabled();
    savedCrossfeed = crossfeed.IsEnabled();
    savedPcmEffect = pcmEffect.IsActive();
    savedTrackCrossfade = trackCrossfadeEnabled.load();
    SwitchDspOff();
    dspBypassed = true;
    dspReenabledDuringBypass = false;
    dspChanged.store(true);
  } else if (dsd) {
    // The next track is DSD too: the switches saved for the first one stay; what the user switched
    // on in between stays on.
    const bool anyOn = equalizer.IsEnabled() || crossfeed.IsEnabled() || pcmEffect.IsActive() ||
                       trackCrossfadeEnabled.load();
    if (anyOn && !dspReenabledDuringBypass) {
      dspReenabledDuringBypass = true;
      dspChanged.store(true);
    } else if (!anyOn && !dspReenabledDuringBypass) {
      SwitchDspOff();
    }
  } else if (dspBypassed) {
    equalizer.SetEnabled(savedEqualizer);
    crossfeed.SetEnabled(savedCrossfeed);
    pcmEffect.SetEnabled(savedPcmEffect);
    trackCrossfadeEnabled.store(savedTrackCrossfade);
    dspBypassed = false;
    dspReenabledDuringBypass = false;
    dspChanged.store(true);
  }
}

void Player::Impl::UpdateReplayGainScale() {
  float scale = 1.0f;
  const int32_t mode = replayGainMode.load();
  if ((mode == kReplayGainTrack || mode == kReplayGainAlbum) && !IsBitPerfectDsdActive() &&
      decoder.IsOpen()) {
    ReplayGainValues values = ReplayGainFromTrackInfo(decoder.GetTrackInfo());
    if (!values.hasTrackGain && !values.hasAlbumGain) {
      // Untagged: a scan may have measured the file in its current state.
      ReplayGainValues cached;
      if (ReplayGainCache::Instance().Lookup(path, cached)) values = cached;
    }
    scale = ReplayGainScaleFor(mode, values, clipGuard.load());
  }
  replayGainScale.store(scale);
}
