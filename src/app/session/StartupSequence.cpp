/*
 * Runs the start-up through a target object: the head steps, then the skin choice and load, then
 * the tail steps. The skin load is the one place the sequence can stop early; when neither the
 * chosen nor the built-in skin loads, the tail never runs. Separately, the stored audio settings
 * are turned into values the Player accepts: AudioStartupValuesOf maps and limits them without
 * side effects, and PushAudioSettings stores the result in the Player's engine and the settle
 * times.
 */
#include "app/session/StartupSequence.h"

#include <algorithm>

#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "engine/SettleTimes.h"
#include "foundation/Localization.h"
#include "platform/fs/FileSystem.h"

namespace {

// Both ends are multiples of the step, so rounding an already clamped value to the step cannot
// leave the range.
constexpr int32_t kSeekCrossfadeMinMs = 200;
constexpr int32_t kSeekCrossfadeMaxMs = 500;
constexpr int32_t kSeekCrossfadeStepMs = 100;
// The Player's mode and the setting's source mode are numbered differently: 1 is track for the
// Player but album in the setting.
constexpr int32_t kReplayGainTrack = 1;
constexpr int32_t kReplayGainAlbum = 2;
constexpr int32_t kReplayGainSourceAlbum = 1;

struct StepName {
  StartupStep step;
  const char* name;
};
// Looked up by value, so the row order is free. A new step needs a row here, or its name reads
// "?", and a place in kStartupHead or kStartupTail, or RunStartup never runs it.
constexpr StepName kStepNames[] = {
    {StartupStep::StoreInstance, "store-instance"},
    {StartupStep::QuietPlayerConsole, "quiet-player-console"},
    {StartupStep::TakeExecutableFolder, "executable-folder"},
    {StartupStep::LoadSettings, "load-settings"},
    {StartupStep::LoadReplayGainCache, "load-replaygain-cache"},
    {StartupStep::PushAudioSettings, "push-audio-settings"},
    {StartupStep::ApplyUiLanguage, "ui-language"},
    {StartupStep::StartRuntimeLog, "runtime-log"},
    {StartupStep::SetCoverCacheFormat, "cover-cache-format"},
    {StartupStep::ApplySkinFontOverrides, "skin-font-overrides"},
    {StartupStep::BindActions, "bind-actions"},
    {StartupStep::SetCoverNetwork, "cover-network"},
    {StartupStep::SetLyricsAndCdNetwork, "lyrics-cd-network"},
    {StartupStep::LoadPlaylists, "load-playlists"},
    {StartupStep::LoadTrackStats, "load-track-stats"},
    {StartupStep::RebuildLibraryPanes, "library-panes"},
    {StartupStep::CreateSatellites, "satellites"},
    {StartupStep::RestoreEqualizer, "restore-equalizer"},
    {StartupStep::InstallScriptBridges, "script-bridges"},
    {StartupStep::InstallVisibilityListener, "visibility-listener"},
    {StartupStep::InstallVisibilityBridges, "visibility-bridges"},
    {StartupStep::SelectUiEffect, "ui-effect"},
    {StartupStep::StartThreadPool, "thread-pool"},
    {StartupStep::LogReady, "log-ready"},
};

// The last component of a skin path, for the message that names it.
std::u16string SkinNameOf(const std::u16string& path) {
  std::u16string p = path;
  while (!p.empty() && p.back() == u'/') p.pop_back();
  return zfs::LastComponent(p);
}

}  // namespace

const char* StartupStepName(StartupStep step) {
  for (const StepName& s : kStepNames) {
    if (s.step == step) return s.name;
  }
  return "?";
}

bool RunStartup(StartupTarget& t) {
  // The head ends with StartRuntimeLog, so the log step comes before the skin failure lines below.
  for (StartupStep step : kStartupHead) t.RunStep(step);

  const std::u16string chosen = t.ChooseStartupSkin();
  const std::u16string builtIn = t.BuiltInSkinPath();
  if (!t.LoadSkin(chosen)) {
    // Read before the built-in skin is tried, because that second load reports its own failure
    // through the same call.
    const std::u16string error = t.SkinLoadError();
    const std::u16string reason = error.empty() ? Localize("msg.skin_load_fail") : error;
    // An empty choice also means the built-in skin. Loading it again would only repeat the
    // failure, so the fallback is skipped.
    const bool wasBuiltIn = chosen.empty() || chosen == builtIn;
    if (!wasBuiltIn && t.LoadSkin(builtIn)) {
      // One broken user skin must not lock the user out: the built-in skin stands in, the
      // message names the skin that failed, and the chosen skin stays the session's choice.
      t.ShowError(LocalizeFormat2("msg.skin_fallback", SkinNameOf(chosen), reason));
      t.Log("SkinApp::Initialize skin load failed, built-in skin used");
    } else {
      std::u16string text = Localize("msg.skin_load_fail");
      // After a failed fallback SkinLoadError speaks of the built-in skin, so this message gives
      // that reason and not the chosen skin's.
      const std::u16string builtInError = wasBuiltIn ? error : t.SkinLoadError();
      if (!builtInError.empty()) text += u"\n" + builtInError;
      t.ShowError(text);
      t.Log("SkinApp::Initialize skin load failed");
      return false;
    }
  }

  for (StartupStep step : kStartupTail) t.RunStep(step);
  return true;
}

AudioStartupValues AudioStartupValuesOf(const AppSettings& s) {
  AudioStartupValues v;
  switch (s.dsdBitPerfectMode) {
    case Player::Impl::kDsdToPcm:
    case Player::Impl::kDsdDop:
    case Player::Impl::kDsdNative:
      v.dsdOutputMode = s.dsdBitPerfectMode;
      break;
    case 2:  // the older number of native DSD
      v.dsdOutputMode = Player::Impl::kDsdNative;
      break;
    // An unknown stored number falls back to PCM conversion.
    default:
      v.dsdOutputMode = Player::Impl::kDsdToPcm;
      break;
  }
  // Clamped first, then rounded to the nearest 100: 349 gives 399 / 100 = 3, so 300, while 350
  // gives 400.
  const int32_t seek =
      std::clamp(SnapSeekCrossfadeMs(s.seekCrossfadeMs), kSeekCrossfadeMinMs, kSeekCrossfadeMaxMs);
  v.seekCrossfadeMs =
      (seek + kSeekCrossfadeStepMs / 2) / kSeekCrossfadeStepMs * kSeekCrossfadeStepMs;
  v.dsdNativeSettleMs = SnapDsdNativeSwitchSettleMs(s.dsdNativeSwitchSettleMs);
  v.dsdToPcmSettleMs = SnapDsdToPcmSwitchSettleMs(s.dsdToPcmSwitchSettleMs);
  // When disabled, the mode keeps its default 0 (off). A source mode other than album counts as
  // track.
  if (s.replayGainEnabled) {
    v.replayGainMode =
        s.replayGainSourceMode == kReplayGainSourceAlbum ? kReplayGainAlbum : kReplayGainTrack;
  }
  return v;
}

// The Player must already have its engine, which is dereferenced here. A negative stored PCM rate
// is raised to 0, since the cast to unsigned would turn -1 into 4294967295.
void PushAudioSettings(Player& player, const AppSettings& s) {
  const AudioStartupValues v = AudioStartupValuesOf(s);
  Player::Impl& e = *player.Engine();
  // The rate first: setting it forgets the learned per-device rates, which come next.
  player.SetDsdToPcmRate(static_cast<uint32_t>(std::max(0, s.dsdPcmSampleRate)));
  player.SetDsdToPcmDeviceRates(s.dsdPcmAutoDeviceRates);
  e.dsdMode.store(v.dsdOutputMode);
  e.trackCrossfadeEnabled.store(s.crossfadeEnabled);
  e.seekCrossfadeMs.store(v.seekCrossfadeMs);
  DsdNativeSettleTime.store(v.dsdNativeSettleMs);
  DsdToPcmSettleTime.store(v.dsdToPcmSettleMs);
  e.gaplessEnabled.store(s.gaplessEnabled);
  e.replayGainMode.store(v.replayGainMode);
}
