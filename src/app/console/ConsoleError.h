#pragma once
// One line of the console's complaints: "zelvo: " and the words of a locale key with its
// arguments, made here in the interface language of the run. Option names and values the user
// typed travel as arguments and stay as written, but for what would steer the terminal: every
// argument is shown as TerminalText shows it.

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

void PrintConsoleError(std::FILE* to, const char* key,
                       std::initializer_list<std::string_view> args = {});
// The same on stderr.
void PrintConsoleError(const char* key, std::initializer_list<std::string_view> args = {});

// Why no window can be shown: DISPLAY is not set, or the display it names does not answer.
void PrintDisplayUnavailable(std::FILE* to = stderr);

// One line about a file a command names: "zelvo: <file>: <why>", or "zelvo: <why>" when the
// words already name the file, as the reasons a local file cannot be opened do.
void PrintFileError(const std::string& file, std::string_view why);
// "name: why" for the terminal, or the words alone when they name the file: the name escaped as
// TerminalText escapes a name's bytes (\xNN), never U+FFFD beside \xNN in one line.
std::string TerminalFileWords(const std::string& file, std::string_view why);

// When the local file a command names cannot be read (it does not exist, is a folder, cannot be
// opened), one line saying why; false then. Locations with a scheme are passed over (true).
bool CheckConsoleFile(const std::string& file);
