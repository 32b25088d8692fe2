/*
 * Turns the transition options of the command line into engine settings and a play callback.
 * Parsing fills the options struct, which the other two functions read: one sets the engine's
 * flags, the other builds the callback that gives the start position and fade-in to its first
 * call. The callback keeps its own copy of the options but only a reference to the player, so the
 * player must outlive it.
 */
#include "app/console/ConsoleTransitions.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>

#include "app/console/ConsoleError.h"
#include "app/console/ConsolePlayback.h"
#include "engine/PlayerImpl.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"

namespace {

// A number of seconds, 0 or more.
bool ParseSeconds(const std::string& text, double& out) {
  double v = 0;
  // The end check refuses "12s" and the finite check refuses "inf" and "nan", which from_chars
  // accepts. out stays unchanged on failure.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v) || v < 0)
    return false;
  out = v;
  return true;
}

}  // namespace

bool ParseConsoleTransitionOption(int argc, char** argv, int& i, ConsoleTransitionOptions& o,
                                  bool& ok) {
  ok = true;
  const std::string a = argv[i];
  if (a == "--crossfade") {
    o.crossfade = true;
  } else if (a == "--fade-in") {
    o.fadeIn = true;
  } else if (a == "--start") {
    if (i + 1 >= argc || !ParseSeconds(argv[i + 1], o.startSeconds)) {
      PrintConsoleError("console.arg.seconds", {"--start"});
      ok = false;
    }
    // Moves onto the value even when it is bad, so the caller's loop does not read it as another
    // option.
    ++i;
  } else {
    return false;
  }
  return true;
}

void ApplyConsoleTransitions(Player& player, const ConsoleTransitionOptions& o) {
  Player::Impl& e = *player.Engine();
  e.gaplessEnabled.store(true);
  e.trackCrossfadeEnabled.store(o.crossfade);
}

std::function<bool(const std::u16string&, const ConsoleQueueLink&)> ConsoleQueuePlayer(
    Player& player, const ConsoleTransitionOptions& o,
    const volatile std::sig_atomic_t* interrupted, std::function<void()> beforePlay) {
  // Shared, because copies of a std::function must agree on whether the first call has happened.
  auto first = std::make_shared<bool>(true);
  return [&player, o, interrupted, first, beforePlay = std::move(beforePlay)](
             const std::u16string& location, const ConsoleQueueLink& link) {
    ConsolePlayOptions options;
    options.link = &link;
    options.beforePlay = beforePlay;
    if (*first) {
      options.startSeconds = o.startSeconds;
      options.fadeIn = o.fadeIn;
      *first = false;
    }
    return PlayConsoleFile(player, PathToBytes(location), interrupted, options);
  };
}
