#pragma once
// The console front end's use of the engine: the output options, written before the first open,
// and the playback of one file with every failure and notice printed under the file's name.

#include <csignal>
#include <string>

#include "engine/Player.h"

struct ConsoleOutputOptions {
  bool exclusive = false;
  bool deviceGiven = false;
  std::string device;  // endpoint id (see --list-devices)
};

// Writes every output option into the engine's output holder before any output is created, so
// the first track already sees them (an output created earlier would miss the exclusive wish).
void ApplyConsoleOutputOptions(Player& player, const ConsoleOutputOptions& options);

// Plays one file or stream (named as ConsoleLocation reads it) to its end, or until *interrupted
// becomes non-zero. Failures and the engine's notices go to stderr as "zelvo: <file>: <text>".
// False when the file did not play to its end.
bool PlayConsoleFile(Player& player, const std::string& file,
                     const volatile std::sig_atomic_t* interrupted);
