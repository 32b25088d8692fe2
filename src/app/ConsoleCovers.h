#pragma once
// The console front end's cover commands: --cover-probe FILE [--cycle N] [--current PICTURE]
// [--target any|album|artist] [--artist A] [--album B] runs the folder probe beside FILE, and
// --cover-cache-clear all|jpeg|dds runs the settings dialog's cache clearing, and --cover FILE
// [--artist A] [--album B] [--next N] [--out OUT.png] [--thumbnail OUT.png] [--offline] runs one
// main-cover request and N double clicks.

#include <string>

struct ConsoleCoverOptions {
  std::string probeFile;
  int cycle = 0;
  std::string current;
  std::string target;  // "", "any", "album" or "artist"
  std::string artist;
  std::string album;
  std::string cacheClear;  // "", "all", "jpeg" or "dds"
  std::string coverFile;
  int next = 0;
  std::string outPath;  // --out, parsed by the front end
  std::string thumbnailPath;
  bool offline = false;  // --offline, parsed by the front end
};

// Takes the option at argv[i] (and its value) when it is one of the above; false when it is not.
// ok becomes false with a message on stderr for a bad or missing value.
bool ParseConsoleCoverOption(int argc, char** argv, int& i, ConsoleCoverOptions& o, bool& ok);
// True when the options ask for a cover command.
bool HasConsoleCoverCommand(const ConsoleCoverOptions& o);
// Runs it and prints the result; the exit code (0 found or cleared, 1 not).
int RunConsoleCoverCommand(const ConsoleCoverOptions& o);
