#pragma once
// The console front end's track transitions: the queue's next file is staged so the engine plays
// on without a gap; --crossfade crossfades into it instead, --fade-in fades the first track in and
// --start SECONDS starts the first track there.

#include <csignal>
#include <functional>
#include <string>

#include "app/console/ConsoleQueue.h"
#include "engine/Player.h"

struct ConsoleTransitionOptions {
  bool crossfade = false;
  bool fadeIn = false;
  double startSeconds = 0;
};

// Takes the option at argv[i] (and its value) when it is one of the above; false when it is not.
// ok becomes false with a message on stderr for a bad value.
bool ParseConsoleTransitionOption(int argc, char** argv, int& i, ConsoleTransitionOptions& o,
                                  bool& ok);
// Switches the engine's gapless switching on and its track crossfade on or off.
void ApplyConsoleTransitions(Player& player, const ConsoleTransitionOptions& o);
// The play callback of the console's queue: each location through PlayConsoleFile with the
// queue's link, the first one with the start position and the fade-in; beforePlay runs before
// each location that opened starts to play.
std::function<bool(const std::u16string&, const ConsoleQueueLink&)> ConsoleQueuePlayer(
    Player& player, const ConsoleTransitionOptions& o,
    const volatile std::sig_atomic_t* interrupted, std::function<void()> beforePlay = {});
