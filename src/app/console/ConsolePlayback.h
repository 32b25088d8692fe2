#pragma once
// The console front end's use of the engine: the output options, written before the first open,
// and the playback of one file with every failure and notice printed under the file's name.

#include <csignal>
#include <cstdint>
#include <functional>
#include <string>

#include "app/console/ConsoleQueue.h"
#include "engine/Player.h"
#include "foundation/Settings.h"
#include "foundation/SettingsStore.h"

struct ConsoleOutputOptions {
  bool exclusive = false;
  bool deviceGiven = false;
  std::string device;  // endpoint id (see --list-devices)
  bool dsdModeGiven = false;
  int32_t dsdMode = 0;  // the engine's DSD mode: 0 convert to PCM, 1 DoP, 3 native DSD
  bool dsdRateGiven = false;
  uint32_t dsdRate = 0;  // DSD-to-PCM rate in Hz, 0 automatic
};

// "dop", "native" or "pcm" as the engine's DSD mode; false for any other text.
bool ParseConsoleDsdMode(const std::string& text, int32_t& mode);

// Writes the DSD settings of the settings file (DSD-to-PCM rate and the rates learned per device,
// DSD mode, settle times), then every option over them, into the engine before any output is
// created, so the first track already sees them (an output created earlier would miss the
// exclusive wish). Native DSD mode selects the native DSD backend.
void ApplyConsoleOutputOptions(Player& player, const ConsoleOutputOptions& options,
                               const AppSettings& settings);

// Stores the DSD-to-PCM rates the engine learned per device in the settings file, as the
// application does at exit; the file is not written when they are the ones the settings hold.
// False with the store's error when the file could not be written.
bool SaveLearnedDsdRates(const Player& player, SettingsStore& store, AppSettings& settings);

// How one file starts and what may follow it without a stop.
struct ConsolePlayOptions {
  double startSeconds = 0;  // above 0: the file starts there (Player::Seek before Play)
  bool fadeIn = false;
  // The queue's next location is staged in the engine, which switches to it by itself (gapless,
  // or crossfaded when the engine's track crossfade is on); the queue is told when it did.
  const ConsoleQueueLink* link = nullptr;
  // Runs once the file is open, right before it starts to play.
  std::function<void()> beforePlay;
};

// Plays one file or stream (named as ConsoleLocation reads it) to its end, or until *interrupted
// becomes non-zero; with a link, also the tracks the engine went on to. Failures, the engine's
// notices and the fallbacks of its output path (why the track plays another way than asked) go
// to stderr as "zelvo: <file>: <text>". False when the last track did not play to its end.
bool PlayConsoleFile(Player& player, const std::string& file,
                     const volatile std::sig_atomic_t* interrupted,
                     const ConsolePlayOptions& options = {});
