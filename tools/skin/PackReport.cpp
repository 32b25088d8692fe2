/*
 * Loads a folder as a skin set and prints its image pack, then its sprite atlas, as plain text.
 * The entry point at the end stops with the loader's message and code 1 if the load fails.
 * Otherwise it passes the set's two parts to the pack and atlas printers, which only read them.
 * Named entries are copied into ordered maps before printing, so two runs over the same folder
 * give lines in the same order and can be compared.
 */
#include "PackReport.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "SkinTool.h"
#include "lib/text/Utf.h"
#include "skin/SkinSet.h"

namespace {

// The default branch covers None as well as a value outside the enum, so the caller gets a
// printable string in each case.
const char* FormName(PhotoPackForm form) {
  switch (form) {
    case PhotoPackForm::Photo:
      return "photo";
    case PhotoPackForm::Clean:
      return "clean";
    default:
      return "none";
  }
}

void PrintBackground(const char* name, const PhotoImage& image) {
  if (image.image) {
    std::printf("%s background: %dx%d\n", name, image.width, image.height);
  } else {
    std::printf("%s background: none\n", name);
  }
}

void PrintRects(const char* section, const PhotoNameMap<PhotoRect>& rects) {
  const std::map<std::string, PhotoRect> sorted(rects.begin(), rects.end());
  std::printf("%s rectangles: %zu\n", section, sorted.size());
  for (const auto& [name, r] : sorted) {
    std::printf("  %s %d,%d %dx%d\n", name.c_str(), r.x, r.y, r.w, r.h);
  }
}

void PrintPack(const PhotoSkin& pack) {
  std::printf("image pack: %s\n", FormName(pack.form));
  // With no pack, the form line is the whole pack section; the report then goes on to the atlas.
  if (pack.form == PhotoPackForm::None) return;
  std::printf("pack folder: %s\n", WideToUtf8(pack.folder).c_str());
  PrintBackground("main", pack.mainBackground);
  PrintBackground("playlist", pack.playlistBackground);
  PrintBackground("eq", pack.eqBackground);
  PrintRects("main", pack.mainRects);
  PrintRects("playlist", pack.playlistRects);
  PrintRects("eq", pack.eqRects);
  std::printf("rowH: %d\n", pack.rowH);
  std::printf("eq: bandCount %d, slotW %d, thumbW %d, thumbH %d\n", pack.bandCount, pack.slotW,
              pack.thumbW, pack.thumbH);
  const std::map<std::string, PhotoStateImages> roles(pack.buttonImages.begin(),
                                                      pack.buttonImages.end());
  std::printf("control roles: %zu\n", roles.size());
  for (const auto& [role, s] : roles) {
    std::printf("  %s %dx%d:%s%s%s\n", role.c_str(), s.width, s.height, s.normal ? " normal" : "",
                s.hover ? " hover" : "", s.pressed ? " pressed" : "");
  }
  const std::map<std::string, PhotoImage> images(pack.images.begin(), pack.images.end());
  std::printf("images: %zu\n", images.size());
  for (const auto& [name, image] : images) {
    std::printf("  %s %dx%d\n", name.c_str(), image.width, image.height);
  }
  if (!pack.lastError.empty()) std::printf("last error: %s\n", WideToUtf8(pack.lastError).c_str());
}

void PrintAtlas(const SkinAtlas& atlas) {
  // Image id 0 marks an atlas without an image. The line then carries the loader's error text if
  // there is one, else "none", and no frames are listed.
  if (atlas.image.id == 0) {
    std::printf("atlas: %s\n",
                atlas.lastError.empty() ? "none" : WideToUtf8(atlas.lastError).c_str());
    return;
  }
  std::printf("atlas: %dx%d, scale %d, frames %zu\n", atlas.image.width, atlas.image.height,
              atlas.scale, atlas.frames.size());
  const std::map<std::string, AtlasFrame> frames(atlas.frames.begin(), atlas.frames.end());
  for (const auto& [name, f] : frames) {
    std::printf("  %s %d,%d %dx%d\n", name.c_str(), f.x, f.y, f.w, f.h);
  }
}

}  // namespace

int PrintImagePackReport(const std::string& folder) {
  SkinSet set;
  if (!set.Load(Utf8ToWide(folder))) {
    PrintToolError(WideToUtf8(set.loadError));
    return 1;
  }
  PrintPack(set.photo);
  PrintAtlas(set.atlas);
  return 0;
}
