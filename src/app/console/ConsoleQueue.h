#pragma once
// The console's play list: the command line's files and lists, played through the play queue in
// a play mode. M3U lists expand into their entries in place; lists that cannot be read, HLS lists
// and lists with nothing playable are reported and skipped.

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/console/ConsoleLocation.h"
#include "library/PlayQueue.h"

// The locations of the arguments in order: local files as absolute paths, stream, ZIP and CD
// locations as given, lists replaced by their entries. Reports go to err; *skippedLists (when
// given) counts the lists left out.
std::vector<std::u16string> ExpandConsoleArguments(const std::vector<std::string>& args,
                                                   std::FILE* err, int* skippedLists = nullptr);

// What a play callback may ask of the queue while its track plays: the location that follows
// (empty when none), and, when the player went on to that location by itself (a switch without a
// gap, a crossfade), the queue moving along with it.
struct ConsoleQueueLink {
  std::function<std::u16string()> peekNext;
  std::function<void(const std::u16string& location)> advanced;
};

// Plays the arguments through a play queue. play(location, link) returns whether the last track
// it played (the location, or the last one the player went on to through link) played to its
// end; a track that did not is skipped as a user's skip would, and once every item has failed
// since the last success playback stops. Stops when interrupted() is true or the queue has no
// next item. True when every track played and no list was left out.
bool PlayConsoleQueue(
    const std::vector<std::string>& args, PlayMode mode,
    const std::function<bool(const std::u16string&, const ConsoleQueueLink&)>& play,
    const std::function<bool()>& interrupted, std::FILE* err);
