#pragma once
// An image-pack skin: ready-drawn window backgrounds (and, in a clean pack, control images) in a
// folder without a skin package. One per application; UI thread.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "render/PixelImage.h"

struct PhotoImage {
  std::shared_ptr<PixelImage> image;
  int32_t width = 0;
  int32_t height = 0;
};

class PhotoSkin {
 public:
  PhotoImage mainBackground;
  PhotoImage playlistBackground;
  PhotoImage eqBackground;
  std::u16string lastError;

  void Reset();
  // A clean pack: backgrounds in the folder's "windows" subfolder.
  bool LoadCleanPack(std::u16string_view folder);
  // A photo pack: "main_bg.png" and the other backgrounds in the folder.
  bool LoadPhotoPack(std::u16string_view folder);
  // The pack is present: its main background has pixels and a size of at least 1 x 1.
  bool HasMainBackground() const;
};
