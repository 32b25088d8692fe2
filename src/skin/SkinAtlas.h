#pragma once
// A sprite atlas: one picture "atlas.png" holding many small images and "atlas.json" naming the
// rectangle of each. One per application; UI thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "foundation/Fnv1a.h"
#include "render/PixelImage.h"

struct AtlasFrame {
  int32_t x = 0;
  int32_t y = 0;
  int32_t w = 0;
  int32_t h = 0;
};

class SkinAtlas {
 public:
  PixelImage image{MemCategory::SkinAsset, "SkinAtlas"};
  int32_t scale = 1;
  std::unordered_map<std::string, AtlasFrame, Fnv1aKeyHash, std::equal_to<>> frames;
  std::u16string lastError;

  void Reset();
  // Reads atlas.png and atlas.json of a folder; false with lastError.
  bool Load(std::u16string_view folder);
};
