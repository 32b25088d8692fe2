#include "skin/SkinAtlas.h"

void SkinAtlas::Reset() {
  image.Reset();
  scale = 1;
  frames.clear();
  lastError.clear();
}

bool SkinAtlas::Load(std::u16string_view) { return false; }
