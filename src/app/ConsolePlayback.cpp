/*
 * Sets the output options on the engine and plays one file by starting the player and then polling
 * until it has stopped. Failures and a pending notice are printed under the file's name.
 */
#include "app/ConsolePlayback.h"

#include <cstdio>

#include "app/ConsoleQueue.h"
#include "engine/PlayerImpl.h"
#include "lib/text/Utf.h"
#include "platform/sys/Clock.h"

namespace {

constexpr int64_t kPollMs = 50;

void PrintFailure(const std::string& file, const std::string& text) {
  std::fprintf(stderr, "zelvo: %s: %s\n", file.c_str(), text.c_str());
}

}  // namespace

void ApplyConsoleOutputOptions(Player& player, const ConsoleOutputOptions& options) {
  AudioOut& out = player.Engine()->output;
  out.SetExclusiveWish(options.exclusive);
  // Creates the output, which takes every setting made above.
  if (options.deviceGiven) out.SetDeviceId(Utf8ToWide(options.device));
}

bool PlayConsoleFile(Player& player, const std::string& file,
                     const volatile std::sig_atomic_t* interrupted) {
  const std::u16string path = ConsoleLocation(file);
  // Play is skipped when Open fails, so LastError describes the step that went wrong.
  if (!player.Open(path) || !player.Play()) {
    PrintFailure(file, player.LastError());
    return false;
  }
  Player::Impl& e = *player.Engine();
  auto& clock = zsys::Clock::Instance();
  // Both the player state and the engine's running flag must clear before the result is read. An
  // interrupt is noticed within about one 50 ms poll.
  while (player.GetState() != 0 || e.running.load()) {
    if (interrupted && *interrupted) return false;
    clock.SleepForMs(kPollMs);
  }
  std::string notice;
  if (player.TakeNotice(notice)) PrintFailure(file, notice);
  return e.finished.load();
}
