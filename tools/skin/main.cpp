// zelvo-skin: the skin author's console tool. Each command loads a skin folder or ZIP through
// the skin engine and prints what it found; it never needs a display.
//
//   zelvo-skin COMMAND ARGS...
#include <cstdio>
#include <string>
#include <vector>

#include "SkinTool.h"
#include "foundation/Localization.h"

namespace {

constexpr int kUsageExit = 2;

// Each command's usage with its summary on the line below; help prints it to stdout, a wrong
// command line to stderr.
void PrintUsage(std::FILE* to) {
  std::fprintf(to, "usage: zelvo-skin COMMAND ARGS...\ncommands:\n");
  for (const SkinToolCommand& c : SkinToolCommands()) {
    std::fprintf(to, "  %s\n      %s\n", c.usage, c.summary);
  }
  std::fprintf(to, "The reference of every command is docs/skin-tool.md in the source tree.\n");
}

}  // namespace

int main(int argc, char** argv) {
  SetUiLanguage("system");
  if (argc < 2) {
    PrintUsage(stderr);
    return kUsageExit;
  }
  const std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    PrintUsage(stdout);
    return 0;
  }
  for (const SkinToolCommand& c : SkinToolCommands()) {
    if (name == c.name) return c.run(std::vector<std::string>(argv + 2, argv + argc));
  }
  PrintToolError("unknown command " + name);
  PrintUsage(stderr);
  return kUsageExit;
}
