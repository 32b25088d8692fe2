#include "app/console/ConsolePlayback.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

#include "app/console/ConsoleError.h"
#include "app/console/ConsoleQueue.h"
#include "engine/PlayerImpl.h"
#include "engine/SettleTimes.h"
#include "foundation/Failure.h"
#include "lib/text/PathBytes.h"
#include "lib/text/TerminalText.h"
#include "lib/text/Utf.h"
#include "platform/sys/Clock.h"

namespace {

constexpr int64_t kPollMs = 50;

// The failure in the interface language.
void PrintFailure(const std::string& file, const std::string& failure) {
  PrintFileError(file, FailureText(failure));
}

// The engine's DSD mode of the setting: 2 (older files) means native, unknown values convert.
int32_t EngineDsdMode(int32_t setting) {
  if (setting == 2) return Player::Impl::kDsdNative;
  return setting == Player::Impl::kDsdDop || setting == Player::Impl::kDsdNative
             ? setting
             : Player::Impl::kDsdToPcm;
}

}  // namespace

bool ParseConsoleDsdMode(const std::string& text, int32_t& mode) {
  if (text == "dop") {
    mode = Player::Impl::kDsdDop;
  } else if (text == "native") {
    mode = Player::Impl::kDsdNative;
  } else if (text == "pcm") {
    mode = Player::Impl::kDsdToPcm;
  } else {
    return false;
  }
  return true;
}

void ApplyConsoleOutputOptions(Player& player, const ConsoleOutputOptions& options,
                               const AppSettings& settings) {
  Player::Impl& e = *player.Engine();
  // The application's order: the rate first (it forgets the learned rates), then those rates.
  player.SetDsdToPcmRate(options.dsdRateGiven ? options.dsdRate
                                              : static_cast<uint32_t>(settings.dsdPcmSampleRate));
  player.SetDsdToPcmDeviceRates(settings.dsdPcmAutoDeviceRates);
  const int32_t mode =
      options.dsdModeGiven ? options.dsdMode : EngineDsdMode(settings.dsdBitPerfectMode);
  e.dsdMode.store(mode);
  DsdNativeSettleTime.store(SnapDsdNativeSwitchSettleMs(settings.dsdNativeSwitchSettleMs));
  DsdToPcmSettleTime.store(SnapDsdToPcmSwitchSettleMs(settings.dsdToPcmSwitchSettleMs));
  if (mode == Player::Impl::kDsdNative) player.SwitchToDsdNativeBackend();

  AudioOut& out = e.output;
  out.SetExclusiveWish(options.exclusive);
  // Creates the output, which takes every setting made above.
  if (options.deviceGiven) out.SetDeviceId(Utf8ToWide(options.device));
}

bool SaveLearnedDsdRates(const Player& player, SettingsStore& store, AppSettings& settings) {
  std::vector<DsdPcmDeviceRate> learned = player.DsdToPcmDeviceRates();
  const auto byDevice = [](const DsdPcmDeviceRate& a, const DsdPcmDeviceRate& b) {
    return a.deviceId != b.deviceId ? a.deviceId < b.deviceId : a.sampleRate < b.sampleRate;
  };
  std::vector<DsdPcmDeviceRate> known = settings.dsdPcmAutoDeviceRates;
  std::sort(learned.begin(), learned.end(), byDevice);
  std::sort(known.begin(), known.end(), byDevice);
  // Nothing new learned: the file already holds it, and a synced write can take a slow disk
  // most of a second at the end of the run.
  if (learned == known) return true;
  settings.dsdPcmAutoDeviceRates = std::move(learned);
  return store.Save(settings);
}

bool PlayConsoleFile(Player& player, const std::string& file,
                     const volatile std::sig_atomic_t* interrupted,
                     const ConsolePlayOptions& options) {
  std::string stale;
  player.Engine()->TakeFallbackNote(stale);  // a note of an earlier track
  Player::Impl& e = *player.Engine();
  std::string current = file;
  // As the application's timer does: follow a switch the engine made, and stage what comes next
  // (a location that would need the output reopened is not staged: it starts on its own).
  auto follow = [&] {
    if (e.trackSwitched.exchange(false)) {
      std::u16string to;
      {
        std::lock_guard<std::mutex> g(e.nextTrackLock);
        to = e.switchedToPath;
      }
      current = PathToBytes(to);
      if (options.link && options.link->advanced) options.link->advanced(to);
    }
    if (!options.link || !options.link->peekNext) return;
    std::u16string next = options.link->peekNext();
    if (!next.empty() && e.NeedsOutputReopenFor(next)) next.clear();
    std::lock_guard<std::mutex> g(e.nextTrackLock);
    if (e.stagedNextPath != next) e.stagedNextPath = next;
  };
  // A stop asked for during the start is taken between its steps: a busy machine takes long over
  // each (the output's libraries, the file's open).
  const auto stopAsked = [interrupted] { return interrupted && *interrupted; };
  if (stopAsked()) return false;
  const std::u16string path = ConsoleLocation(file);
  bool started = player.Open(path);
  if (started && options.startSeconds > 0) started = player.Seek(options.startSeconds);
  if (stopAsked()) return false;
  if (started) {
    e.fadeInRequested.store(options.fadeIn);
    follow();
    if (options.beforePlay) options.beforePlay();
    started = player.Play();
  }
  if (!started) {
    PrintFailure(file, player.LastError());
    return false;
  }
  auto& clock = zsys::Clock::Instance();
  std::string note;
  while (player.GetState() != 0 || e.running.load()) {
    follow();
    if (e.TakeFallbackNote(note)) PrintFailure(current, note);
    if (stopAsked()) return false;
    clock.SleepForMs(kPollMs);
  }
  follow();
  if (e.TakeFallbackNote(note)) PrintFailure(current, note);
  std::string notice;
  if (player.TakeNotice(notice)) PrintFailure(current, notice);
  return e.finished.load();
}
