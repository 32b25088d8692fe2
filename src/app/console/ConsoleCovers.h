#pragma once
// The console front end's cover commands: --cover-probe FILE [--cycle N] [--current PICTURE]
// [--target any|album|artist] [--artist A] [--album B] runs the folder probe beside FILE, and
// --cover-cache-clear all|jpeg|dds runs the settings dialog's cache clearing, and --cover FILE
// [--artist A] [--album B] [--next N] [--out OUT.png] [--thumbnail OUT.png] [--offline] runs one
// main-cover request and N double clicks. --list-cover PATH --kind artist|album|folder|auto
// [--artist A] [--album B] [--size 64|128|256|512] [--refetch N] [--out OUT.png] asks for a row's
// list cover the way a row painter does and pumps the queue until it is ready; --user-cover KEY
// IMAGE and --clear-user-cover KEY set and clear a row's user cover.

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
  std::string listCoverPath;
  std::string kind;  // "", "artist", "album", "folder" or "auto"
  int size = 256;
  int refetch = 0;
  std::string userCoverKey;
  std::string userCoverImage;
  std::string clearUserCoverKey;
};

// Takes the option at argv[i] (and its value) when it is one of the above; false when it is not.
// ok becomes false with a message on stderr for a bad or missing value.
bool ParseConsoleCoverOption(int argc, char** argv, int& i, ConsoleCoverOptions& o, bool& ok);
// True when the options ask for a cover command.
bool HasConsoleCoverCommand(const ConsoleCoverOptions& o);
// Runs it and prints the result; the exit code (0 found or cleared, 1 not).
int RunConsoleCoverCommand(const ConsoleCoverOptions& o);
