#include "SkinTool.h"

#include <algorithm>
#include <cstring>

#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "skin/SkinPackage.h"

namespace {

std::vector<SkinToolCommand>& Registry() {
  static std::vector<SkinToolCommand> commands;
  return commands;
}

}  // namespace

const std::vector<SkinToolCommand>& SkinToolCommands() { return Registry(); }

SkinToolCommandRegistration::SkinToolCommandRegistration(const SkinToolCommand& command) {
  auto& commands = Registry();
  const auto at = std::find_if(commands.begin(), commands.end(), [&](const SkinToolCommand& c) {
    return std::strcmp(c.name, command.name) > 0;
  });
  commands.insert(at, command);
}

bool LoadSkinForTool(const std::string& path, SkinPackage& package) {
  const std::u16string wide = Utf8ToWide(path);
  package.Reset();
  package.gpuImages = true;
  const bool zip = IsZipPath(wide);
  const bool opened = zip ? package.source.OpenZip(wide, &package.error)
                          : package.source.OpenFolder(wide, &package.error);
  if (opened) {
    package.path = package.source.path;
    if (package.Load()) return true;
  }
  if (zip && package.error.empty()) package.error = LocalizeFormat1("msg.skin_missing", wide);
  return false;
}

void PrintToolError(const std::string& text) {
  std::fprintf(stderr, "zelvo-skin: %s\n", text.c_str());
}
