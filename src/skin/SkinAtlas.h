#pragma once
// A sprite atlas: one picture "atlas.png" holding many small images and "atlas.json" naming the
// rectangle of each, read by position:
//   { "scale": 2, "frames": { "play_normal": { "frame": { "x": 0, "y": 0, "w": 20, "h": 20 },
//     ..., "trimmed": false }, ... } }
// "scale" counts only before "frames"; each entry's "frame" object gives the rectangle and
// "trimmed" must close the entry. The skin windows look controls up by name. One per
// application; UI thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "foundation/Fnv1a.h"
#include "image/PixelImage.h"

struct AtlasFrame {
  int32_t x = 0;
  int32_t y = 0;
  int32_t w = 0;
  int32_t h = 0;

  bool Usable() const { return w >= 1 && h >= 1; }
};

class SkinAtlas {
 public:
  // FindFrame's keys ("<name>_pressed" and the others) longer than this find nothing.
  static constexpr size_t kMaxFrameKeyBytes = 95;

  PixelImage image{MemCategory::SkinAsset, "SkinAtlas"};  // premultiplied BGRA
  int32_t scale = 1;                                      // design scale, at least 1
  std::unordered_map<std::string, AtlasFrame, Fnv1aKeyHash, std::equal_to<>> frames;
  std::u16string lastError;  // localised text of the last failure

  SkinAtlas() = default;
  SkinAtlas(const SkinAtlas&) = delete;
  SkinAtlas& operator=(const SkinAtlas&) = delete;

  // Gives the picture back to the pool, scale 1, no frames, no error.
  void Reset();
  // Reads atlas.png and atlas.json of a folder. A file that is missing, or that the file system
  // cannot tell about, gives "msg.atlas_missing" before anything is decoded. A failed load leaves
  // the atlas empty with the reason in lastError.
  bool Load(std::u16string_view folder);
  // The two halves of Load. Files are read only when they resolve inside their own folder to a
  // regular file of at most kMaxSkinFileBytes (a FIFO or a link to a device is refused at once).
  bool DecodePng(std::u16string_view path);
  // DecodePng over bytes already read.
  bool DecodeBytes(std::string_view bytes);
  bool ParseJson(std::u16string_view path);
  // ParseJson over text already read.
  bool ParseJsonText(std::string_view text);

  // The frame of exactly this name, or all zeros.
  AtlasFrame FindFrameExact(std::string_view name) const;
  // A control's frame: "<name>_normal" when usable, else "<name>_hover" when usable, else
  // "<name>_pressed" as found (possibly all zeros). Null or empty names give all zeros.
  AtlasFrame FindFrame(const char* name) const;
};
