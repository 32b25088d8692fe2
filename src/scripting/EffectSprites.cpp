/*
 * Makes the particle pictures by formula and loads further ones from PNG files, both ending up in
 * an EffectSpriteTable. The generators start from a transparent picture and write premultiplied
 * BGRA only where the shape is strong enough to show. Generated sprites go in without replace and
 * folder sprites with it, so a folder picture wins over a generated one of the same name.
 * Overwriting happens in place, which keeps an index valid once it has been handed out.
 */
#include "scripting/EffectSprites.h"

#include <algorithm>
#include <cmath>

#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"
#include "platform/image/ImageDecoder.h"

namespace {

constexpr int32_t kSparkSide = 16;
// The middle of pixel indexes 0 to 15, so the spark is symmetric over its 16 pixels.
constexpr float kSparkCentre = 7.5f;
constexpr float kSparkRadius = 7.500001f;
// Flame and spark pixels weaker than this stay transparent; 0.02 is about 5 of 255.
constexpr float kMinCoverage = 0.02f;

struct FlameSpec {
  const char* name;
  int32_t width, height;
  float taper, core;
};
constexpr FlameSpec kFlames[] = {{"flame1", 32, 48, 1.0f, 0.28f},
                                 {"flame2", 28, 40, 0.9f, 0.4f},
                                 {"flame3", 24, 36, 1.15f, 0.22f}};

struct EmberSpec {
  const char* name;
  int32_t side;
  float greenGain;
};
constexpr EmberSpec kEmbers[] = {{"ember1", 16, 1.0f}, {"ember2", 12, 0.85f}};

// Clamps before the cast, because converting an out-of-range float to an integer type is
// undefined.
uint8_t Byte(float v) { return static_cast<uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f)); }

// No bounds check: row and col must lie inside the sprite. Row 2, column 3 of a 16 wide sprite
// starts at byte (2 * 16 + 3) * 4 = 140.
void Put(EffectSprite& s, int32_t row, int32_t col, float b, float g, float r, float a) {
  uint8_t* p = s.pixels.data() + (static_cast<size_t>(row) * s.width + col) * 4;
  p[0] = Byte(b);
  p[1] = Byte(g);
  p[2] = Byte(r);
  p[3] = Byte(a);
}

EffectSprite Blank(std::string name, int32_t w, int32_t h) {
  EffectSprite s;
  s.name = std::move(name);
  s.width = w;
  s.height = h;
  s.pixels.assign(static_cast<size_t>(w) * h * 4, 0);
  return s;
}

// Folds only ASCII capitals, so "A.PNG" matches. A bare ".png" passes as well, and the caller
// drops it for its empty stem.
bool IsPngName(std::u16string_view name) {
  constexpr std::u16string_view kPng = u".png";
  if (name.size() < kPng.size()) return false;
  const std::u16string_view ext = name.substr(name.size() - kPng.size());
  for (size_t i = 0; i < kPng.size(); ++i) {
    char16_t c = ext[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != kPng[i]) return false;
  }
  return true;
}

bool LoadSpritePng(const std::u16string& path, std::string name, EffectSpriteTable& table) {
  std::string bytes;
  if (!zfs::ReadWholeFile(path, &bytes)) return false;
  zimage::ImageDecoder decoder;
  if (!decoder.Open(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) return false;
  const int32_t w = decoder.Width();
  const int32_t h = decoder.Height();
  // Checked before the buffer is allocated, so the picture's claimed size cannot ask for more than
  // 256 * 256 * 4 bytes.
  if (w < 1 || h < 1 || w > kSpriteMaxSide || h > kSpriteMaxSide) return false;
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
  if (!decoder.CopyPixels(pixels.data(), static_cast<int64_t>(w) * 4)) return false;
  table.Add(std::move(name), w, h, std::move(pixels), true);
  return true;
}

}  // namespace

void EffectSpriteTable::Add(std::string name, int32_t width, int32_t height,
                            std::vector<uint8_t> pixels, bool replace) {
  if (name.empty() || width < 1 || height < 1 ||
      pixels.size() < static_cast<size_t>(width) * height * 4)
    return;
  const auto it = index_.find(name);
  if (it != index_.end()) {
    if (!replace) return;
    // The entry keeps its place and name; only the size and pixels change.
    EffectSprite& s = sprites_[static_cast<size_t>(it->second)];
    s.width = width;
    s.height = height;
    s.pixels = std::move(pixels);
    return;
  }
  // The index is the position the next line fills, and the name is copied here before it is moved
  // from.
  index_.emplace(name, static_cast<int>(sprites_.size()));
  sprites_.push_back({std::move(name), width, height, std::move(pixels)});
}

int EffectSpriteTable::Find(std::string_view name) const {
  const auto it = index_.find(std::string(name));
  return it != index_.end() ? it->second : -1;
}

EffectSprite GenerateFlameSprite(std::string name, int32_t width, int32_t height, float taper,
                                 float core) {
  EffectSprite s = Blank(std::move(name), width, height);
  const float cx = (width - 1) / 2.0f;
  const float hw = 0.48f * width;
  for (int32_t i = 0; i < height; ++i) {
    // Height along the flame: 0 at 72 percent of the way down, growing towards the tip. With
    // height 48 and taper 1, row 0 gives 34.56 / 36 = 0.96 and row 40 gives about -0.151, so rows
    // 40 to 47 fall under the -0.15 limit and stay blank. A larger taper stretches the flame.
    const float g = (0.72f * height - i) / (0.75f * height * taper);
    // Relative half width, 1 at the base and 0.15 at g = 1. The floor of 0.05 keeps the division
    // below from reaching zero or a negative width near the tip.
    const float w = std::max(1 - 0.85f * g * g, 0.05f);
    for (int32_t j = 0; j < width; ++j) {
      const float l = (j - cx) / hw;
      const float o = std::fabs(l) / w;
      if (o > 1.2f || g < -0.15f || g > 1.15f) continue;
      const float r = std::clamp(g, 0.0f, 1.0f);
      const float t = std::exp(-2.2f * l * l);
      const float body = std::max(1 - o, 0.0f);
      // Product of a fade towards the tip, from 1 down to about 0.45, and a fade towards the edge.
      // Body is 0 from o = 1 outwards, so such pixels drop out at the next test.
      const float intensity =
          std::clamp(((1 - 0.85f * r) * 0.65f + 0.35f) *
                         (body * body * (t * ((1 - r) * 0.45f + 0.55f) * 0.75f + 0.25f)),
                     0.0f, 1.0f);
      if (intensity < kMinCoverage) continue;
      float blue, green, red;
      // Three colour bands that meet without a step: blue, green and red are 90, 210, 255 at r =
      // core and 40, 130, 255 at r = 0.7. A larger core stretches the pale base.
      if (r < core) {
        const float k = r / core;
        blue = 210 - 120 * k;
        green = 245 - 35 * k;
        red = 255;
      } else if (r < 0.7f) {
        const float k = (r - core) / (0.7f - core);
        blue = 90 - 50 * k;
        green = 210 - 80 * k;
        red = 255;
      } else {
        const float k = (r - 0.7f) / 0.3f;
        blue = 40 - 20 * k;
        green = 130 - 90 * k;
        red = std::clamp(255 - 40 * k + 10 * std::fabs(l), 0.0f, 255.0f);
      }
      // Colours are scaled by the intensity because the pixels are premultiplied.
      Put(s, i, j, blue * intensity, green * intensity, red * intensity, 255 * intensity);
    }
  }
  return s;
}

// The distance d is 0 in the centre and 1 at the middle of a side, and brightness falls with (1 -
// d) squared: d = 0.5 gives e = 0.25, f = 0.215 and alpha 55. The side must be at least 2, or c is
// 0 and the division fails.
EffectSprite GenerateEmberSprite(std::string name, int32_t side, float greenGain) {
  EffectSprite s = Blank(std::move(name), side, side);
  const float c = (side - 1) / 2.0f;
  for (int32_t i = 0; i < side; ++i) {
    for (int32_t j = 0; j < side; ++j) {
      const float di = (i - c) / c;
      const float dj = (j - c) / c;
      const float d = std::sqrt(di * di + dj * dj);
      if (d > 1.05f) continue;
      const float e = std::max(1 - d, 0.0f) * std::max(1 - d, 0.0f);
      const float f = 0.86f * e;
      Put(s, i, j, f * (40 * e + 30), f * (80 * e * greenGain + 120), 255 * f, 255 * f);
    }
  }
  return s;
}

EffectSprite GenerateSparkSprite(std::string name) {
  EffectSprite s = Blank(std::move(name), kSparkSide, kSparkSide);
  for (int32_t i = 0; i < kSparkSide; ++i) {
    for (int32_t j = 0; j < kSparkSide; ++j) {
      const float a = i - kSparkCentre;
      const float b = j - kSparkCentre;
      // The round glow ends about 4.7 pixels from the centre, 7.5 / 1.6.
      const float radial =
          std::max(1 - std::sqrt(a * a + b * b) / kSparkRadius * 1.6f, 0.0f) * 0.9f;
      const float arm1 = 1 - (0.35f * std::fabs(b) + std::fabs(a)) / 8.25f;
      const float arm2 = 1 - (0.35f * std::fabs(a) + std::fabs(b)) / 8.25f;
      // The product of the two arms makes a four-pointed star: it reaches 8.25 pixels along a row
      // or column but only about 6.1 in each direction on the diagonal. The brighter of glow and
      // star wins.
      const float cross = std::max(arm1, 0.0f) * std::max(arm2, 0.0f) * 0.85f;
      float v = std::max(radial, cross);
      if (v < kMinCoverage) continue;
      v = std::min(v, 1.0f);
      Put(s, i, j, 220 * v, 250 * v, 255 * v, 255 * v);
    }
  }
  return s;
}

// Without replace, a name already in the table keeps its picture.
void AddGeneratedSprites(EffectSpriteTable& table) {
  auto add = [&](EffectSprite s) {
    table.Add(std::move(s.name), s.width, s.height, std::move(s.pixels), false);
  };
  for (const FlameSpec& f : kFlames)
    add(GenerateFlameSprite(f.name, f.width, f.height, f.taper, f.core));
  for (const EmberSpec& e : kEmbers) add(GenerateEmberSprite(e.name, e.side, e.greenGain));
  add(GenerateSparkSprite("spark1"));
}

void AddFolderSprites(EffectSpriteTable& table, const std::u16string& folder) {
  if (folder.empty() || !zfs::IsDirectory(folder)) return;
  std::vector<zfs::DirEntry> entries;
  if (!zfs::ListDirectory(folder, &entries)) return;
  for (const zfs::DirEntry& e : entries) {
    if (!e.isRegular || !IsPngName(e.name)) continue;
    // Cuts the four units of the extension that IsPngName has just confirmed. The length limit
    // below counts UTF-8 bytes, not characters.
    std::string stem = WideToUtf8(std::u16string_view(e.name).substr(0, e.name.size() - 4));
    if (stem.empty() || stem.front() == '_' || stem.size() > kSpriteNameMaxBytes) continue;
    // The result is ignored, so one bad picture does not stop the others. A file "flame1.png"
    // takes over the generated sprite at its index, while a new name is appended.
    LoadSpritePng(zfs::JoinPath(folder, e.name), std::move(stem), table);
  }
}
