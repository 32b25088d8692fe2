/*
 * Keeps the caller's list in step with the process's private fonts: a path enters addedFonts only
 * once its registration succeeded, so removal undoes just those registrations.
 */
#include "foundation/SkinFontOverride.h"

#include <algorithm>

#include "platform/fs/FileSystem.h"
#include "platform/text/PrivateFonts.h"

namespace SkinFontOverride {

bool AddOverrideFontFile(const FontOverride& font, std::vector<std::u16string>& addedFonts) {
  if (!font.HasFont || font.FontFile.empty()) return false;
  std::u16string path = ResolveFontFilePath(font.FontFile);
  if (path.empty() || !zfs::IsRegularFile(path)) return false;
  // Compares resolved paths, so two overrides that resolve to the same path register it once.
  if (std::find(addedFonts.begin(), addedFonts.end(), path) != addedFonts.end()) return false;
  if (ztext::PrivateFonts::Instance().AddFontFile(path) < 1) return false;
  addedFonts.push_back(std::move(path));
  return true;
}

void RemoveAddedFonts(std::vector<std::u16string>& addedFonts) {
  for (const auto& path : addedFonts) ztext::PrivateFonts::Instance().RemoveFontFile(path);
  addedFonts.clear();
}

}  // namespace SkinFontOverride
