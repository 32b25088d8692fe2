/*
 * Works on four-byte pixels whose alpha is the fourth byte. The pulsing copy writes into a
 * caller's buffer and leaves its image alone, while the tint overwrites the pixels it is given.
 * The play-mode routine therefore tints a new copy of each image and puts that copy into the
 * visual's slot. Nothing is remembered between calls, so running it twice on one visual would
 * apply the colour twice.
 */
#include "skin/PixelEffects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "image/PixelImage.h"
#include "skin/SkinRoleVisual.h"

namespace {

// Alphas outside this range never pulse.
constexpr uint8_t kBreatheMinAlpha = 3;
constexpr uint8_t kBreatheMaxAlpha = 249;
// A pixel pulses when its channels spread wider than this (coloured) or its brightest channel is
// below the dark limit.
constexpr int kColouredSpread = 18;
constexpr int kDarkLimit = 200;
constexpr float kSoftWeight = 0.65f;
constexpr float kBaseWeight = 0.35f;
constexpr float kDepth = 0.5f;
constexpr float kTwoPi = 6.28318530717958647692f;
constexpr uint32_t kWhite = 0xFFFFFF;

constexpr VisualState kTintedStates[] = {
    VisualState::Normal,  VisualState::Hover,        VisualState::Active,
    VisualState::Checked, VisualState::CheckedHover, VisualState::Sequential,
    VisualState::LoopAll, VisualState::Shuffle,      VisualState::LoopOne,
};

}  // namespace

// dst needs width x height x 4 bytes: its rows are packed even where the image's stride has
// padding. Unusable input returns before anything is written, so dst then keeps its old contents.
void CopyPixelsWithOpacity(const PixelImage& image, uint8_t* dst, float phase) {
  if (!image.pixels || image.width < 1 || image.height < 1 || !dst ||
      static_cast<int64_t>(image.stride) < static_cast<int64_t>(image.width) * 4) {
    return;
  }
  const float s = std::sin(kTwoPi * phase);
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* in = image.pixels + static_cast<int64_t>(y) * image.stride;
    uint8_t* out = dst + static_cast<int64_t>(y) * image.width * 4;
    for (int32_t x = 0; x < image.width; ++x, in += 4, out += 4) {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
      const uint8_t a = in[3];
      out[3] = a;
      // The plain alpha is already stored, so skipping here leaves a straight copy of the pixel.
      if (a < kBreatheMinAlpha || a > kBreatheMaxAlpha) continue;
      const int hi = std::max({in[0], in[1], in[2]});
      const int lo = std::min({in[0], in[1], in[2]});
      // A bright, nearly grey pixel stays still: 210, 205, 200 spreads by 10 and peaks at 210. The
      // same spread at 190, 185, 180 counts as dark and pulses.
      if (hi - lo <= kColouredSpread && hi >= kDarkLimit) continue;
      const float fa = a / 255.0f;
      // The relative swing is wider for fainter pixels. Alpha 128 moves between 171 at sine 1 and
      // 85 at sine -1; alpha 249 would reach 294 and is clamped to 255.
      const float scaled = (((1 - fa) * kSoftWeight + kBaseWeight) * s * kDepth + 1) * a + 0.5f;
      out[3] = static_cast<uint8_t>(std::clamp(static_cast<int>(scaled), 0, 255));
    }
  }
}

void TintPremultipliedPixels(uint8_t* pixels, int32_t width, int32_t height, uint32_t color,
                             uint8_t alpha, int32_t stride) {
  if (!pixels || width < 1 || height < 1 || (color == kWhite && alpha == 255)) return;
  const int64_t rowBytes = stride > 0 ? stride : static_cast<int64_t>(width) * 4;
  // B, G, R of the colour in pixel order.
  const uint32_t k[3] = {color >> 16 & 0xFF, color >> 8 & 0xFF, color & 0xFF};
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* p = pixels + y * rowBytes;
    for (int32_t x = 0; x < width; ++x, p += 4) {
      const uint32_t e = p[3];
      // The division below needs a nonzero alpha, and an invisible pixel has no colour to recover.
      if (e == 0) continue;
      const uint32_t g = (e * alpha + 127) / 255;
      // Divides by the old alpha, tints, then multiplies by the new one. With pixel alpha, tint
      // alpha and colour byte all 128, a channel of 64 gives u 128 and t 64 and ends as 16, beside
      // a new alpha of 64.
      for (int c = 0; c < 3; ++c) {
        // A colour above its alpha (lossy sources) un-premultiplies past 255: saturate.
        const uint32_t u = std::min<uint32_t>((e / 2 + p[c] * 255u) / e, 255);
        const uint32_t t = (k[c] * u + 127) / 255;
        p[c] = static_cast<uint8_t>((g * t + 127) / 255);
      }
      p[3] = static_cast<uint8_t>(g);
    }
  }
}

void TintPlayModeImages(SkinRoleVisual& visual) {
  if (visual.kind != SkinVisualKind::PlayMode || !visual.hasColor) return;
  // Images are shared between visuals (one decode per file and load), so the tint goes into a
  // copy; slots that held one image share its one tinted copy.
  std::vector<std::pair<const PixelImage*, std::shared_ptr<PixelImage>>> tinted;
  for (VisualState state : kTintedStates) {
    std::shared_ptr<PixelImage>& image = visual.images[state];
    if (!image || !image->pixels || image->width < 1 || image->height < 1 ||
        image->format != PixelImageFormat::Bgra) {
      continue;
    }
    // The stored address is only compared. Images in later slots were alive before the loop began,
    // so they cannot sit at an address freed by an earlier replacement.
    const auto done = std::find_if(tinted.begin(), tinted.end(),
                                   [&](const auto& t) { return t.first == image.get(); });
    if (done != tinted.end()) {
      image = done->second;
      continue;
    }
    auto copy = std::make_shared<PixelImage>(image->storage.category, image->storage.tag);
    // When the allocation fails, this slot keeps its untinted image and the loop goes on.
    if (!copy->Allocate(image->width, image->height)) continue;
    const size_t rowBytes = static_cast<size_t>(image->width) * 4;
    // Copied row by row because the two strides may differ.
    for (int32_t y = 0; y < image->height; ++y) {
      std::memcpy(copy->pixels + static_cast<int64_t>(y) * copy->stride,
                  image->pixels + static_cast<int64_t>(y) * image->stride, rowBytes);
    }
    copy->dropPixelsAfterUpload = image->dropPixelsAfterUpload;
    copy->keepTextureWhileAlive = image->keepTextureWhileAlive;
    TintPremultipliedPixels(copy->pixels, copy->width, copy->height, visual.color,
                            visual.colorAlpha, copy->stride);
    // The original's address has to be recorded before the next line replaces it in the slot.
    tinted.emplace_back(image.get(), copy);
    image = std::move(copy);
  }
}

uint32_t BlendColorRef(uint32_t a, uint32_t b, uint8_t weight) {
  // The end weights return the whole value, top byte included; a mix leaves that byte zero.
  if (weight == 255) return a;
  if (weight == 0) return b;
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t ca = a >> shift & 0xFF;
    const uint32_t cb = b >> shift & 0xFF;
    // The division truncates: 200 against 100 at weight 128 gives 38300 / 255 = 150.
    out |= ((ca * weight + cb * (255u - weight)) / 255) << shift;
  }
  return out;
}

// Adding 127 rounds to the nearest value, and 255 x 255 still gives 255, so the cast loses
// nothing.
uint8_t MulDiv255(uint8_t x, uint8_t y) { return static_cast<uint8_t>((x * y + 127) / 255); }
