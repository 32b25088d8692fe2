#include "skin/PhotoSkin.h"

void PhotoSkin::Reset() {
  mainBackground = {};
  playlistBackground = {};
  eqBackground = {};
  lastError.clear();
}

bool PhotoSkin::LoadCleanPack(std::u16string_view) { return false; }

bool PhotoSkin::LoadPhotoPack(std::u16string_view) { return false; }

bool PhotoSkin::HasMainBackground() const {
  const PixelImage* image = mainBackground.image.get();
  return image && image->pixels && mainBackground.width >= 1 && mainBackground.height >= 1;
}
