// zelvo-skin icon SKIN VIEW [--checked] OUT.png: the library-view icon the list panes would show
// for VIEW ("now_playing", "playlists", ...) with this skin, written as a PNG. Says whether it is
// the skin's own icon or the built-in one; exits 1 when there is none.
#include <cstdio>
#include <string>

#include "SkinTool.h"
#include "foundation/Failure.h"
#include "lib/text/Utf.h"
#include "skin/SkinImages.h"
#include "skin/SkinPackage.h"

namespace {

int Run(const std::vector<std::string>& args) {
  std::vector<std::string> plain;
  bool checked = false;
  for (const std::string& a : args) {
    if (a == "--checked") {
      checked = true;
    } else {
      plain.push_back(a);
    }
  }
  if (plain.size() != 3) {
    PrintToolError("usage: icon SKIN VIEW [--checked] OUT.png");
    return 2;
  }
  SkinPackage package;
  if (!OpenSkinForTool(plain[0], package)) {
    PrintToolError(FailureText(WideToUtf8(package.error)));
    return 1;
  }
  bool fromResource = false;
  std::shared_ptr<PixelImage> icon = LoadLibraryViewIcon(package, plain[1], checked, fromResource);
  if (!icon) {
    const std::string error = FailureText(WideToUtf8(package.error));
    PrintToolError("no icon for " + plain[1] + (error.empty() ? "" : ": " + error));
    return 1;
  }
  std::printf("%s: %s icon %dx%d\n", plain[1].c_str(), fromResource ? "built-in" : "skin",
              icon->width, icon->height);
  return WriteImagePng(*icon, plain[2]) ? 0 : 1;
}

const SkinToolCommandRegistration kRegistration({
    "icon",
    "icon SKIN VIEW [--checked] OUT.png",
    "write the library-view icon a skin shows for VIEW, its own or the built-in one",
    &Run,
});

}  // namespace
