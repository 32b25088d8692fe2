#pragma once
// The commands of zelvo-skin and what they share. A command file registers itself with a static
// SkinToolCommandRegistration; main dispatches on the first argument.

#include <cstdio>
#include <string>
#include <vector>

class SkinPackage;

struct SkinToolCommand {
  const char* name;     // "check"
  const char* usage;    // "check SKIN"
  const char* summary;  // one line for the command list
  // Runs with the arguments after the command name; the result is the exit code.
  int (*run)(const std::vector<std::string>& args);
};

// Registered commands, in name order.
const std::vector<SkinToolCommand>& SkinToolCommands();

struct SkinToolCommandRegistration {
  explicit SkinToolCommandRegistration(const SkinToolCommand& command);
};

// Opens a skin folder or skin ZIP into the package and loads its manifest and stylesheet, as the
// player does. On false the package's error holds the reason.
bool LoadSkinForTool(const std::string& path, SkinPackage& package);

// Prints "zelvo-skin: <text>" to stderr.
void PrintToolError(const std::string& text);
