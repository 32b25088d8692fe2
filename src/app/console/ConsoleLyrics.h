#pragma once
// The console front end of the lyrics service: "--lyrics FILE [--artist A] [--title T]
// [--album B] [--online] [--offline] [--nudge SECONDS] [--save-lrc]" runs one request for FILE,
// waits for its answer (at most 30 s) and prints the state line and the lyrics as LRC text.

#include <string>

#include "services/LyricsSources.h"

struct ConsoleLyricsOptions {
  bool requested = false;
  std::string file;
  std::string artist;  // empty: the file's tags
  std::string title;
  std::string album;
  bool artistGiven = false;
  bool titleGiven = false;
  bool albumGiven = false;
  bool forceOnline = false;
  bool offline = false;
  bool nudgeGiven = false;
  double nudgeSeconds = 0;
  bool saveLrc = false;
  // The online services' base addresses (the "webServices" settings).
  LyricsSourceUrls urls;
};

// Consumes argv[i] (and its value) when it is a lyrics option; ok false on a bad value.
bool ParseConsoleLyricsOption(int argc, char** argv, int& i, ConsoleLyricsOptions& o, bool& ok);

// Exit codes: 0 lyrics ready, 1 not found (also when nothing was found within the wait), 2 bad
// arguments.
int RunLyricsCommand(const ConsoleLyricsOptions& o, const std::string& language);
