// zelvo-skin list: the skins the program lists, in its order, each with the path it resolves to
// (the user skins folder first, then the one beside the executable). The folders come first.
#include <cstdio>
#include <string>
#include <vector>

#include "SkinTool.h"
#include "lib/text/Utf.h"
#include "skin/SkinFolders.h"

namespace {

int Run(const std::vector<std::string>& args) {
  if (!args.empty()) {
    PrintToolError("list takes no arguments");
    return 2;
  }
  const SkinFolders folders = DefaultSkinFolders();
  std::printf("user skins: %s\n", WideToUtf8(folders.user).c_str());
  std::printf("built-in skins: %s\n", WideToUtf8(folders.builtIn).c_str());
  for (const std::u16string& id : ListAvailableSkins(folders)) {
    std::printf("%s\t%s\n", WideToUtf8(id).c_str(),
                WideToUtf8(ResolveSkinPath(folders, id)).c_str());
  }
  return 0;
}

const SkinToolCommandRegistration kRegistration({
    "list",
    "list",
    "the skins the program would list, in its order, with their resolved paths",
    &Run,
});

}  // namespace
