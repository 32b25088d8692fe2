#pragma once
// The particle images of the UI scripts: three flames, two embers and a spark generated here, plus
// the PNG images of a "particles" folder, kept in one table whose indexes never change.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

inline constexpr size_t kSpriteNameMaxBytes = 64;
inline constexpr int32_t kSpriteMaxSide = 256;

struct EffectSprite {
  std::string name;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;  // rows top to bottom, premultiplied BGRA
};

class EffectSpriteTable {
 public:
  // Ignored unless the name is non-empty, both sides are at least 1 and the pixels cover them. A
  // known name is overwritten in place with replace, else the call is ignored.
  void Add(std::string name, int32_t width, int32_t height, std::vector<uint8_t> pixels,
           bool replace);
  // Index of a name; -1 when unknown.
  int Find(std::string_view name) const;
  const std::vector<EffectSprite>& Sprites() const { return sprites_; }

 private:
  std::vector<EffectSprite> sprites_;
  std::unordered_map<std::string, int> index_;
};

EffectSprite GenerateFlameSprite(std::string name, int32_t width, int32_t height, float taper,
                                 float core);
EffectSprite GenerateEmberSprite(std::string name, int32_t side, float greenGain);
EffectSprite GenerateSparkSprite(std::string name);

// The six generated sprites, in table order: flame1, flame2, flame3, ember1, ember2, spark1.
void AddGeneratedSprites(EffectSpriteTable& table);
// Every PNG file directly in folder (extension in any case) whose stem is non-empty, does not
// start with "_" and has at most 64 bytes, decoded and added with replace; unreadable pictures and
// sides outside 1..256 are skipped.
void AddFolderSprites(EffectSpriteTable& table, const std::u16string& folder);
